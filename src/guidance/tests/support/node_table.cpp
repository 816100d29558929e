/*
 * Parses the one-line notation of a node into a branch table, link by link and then word by word.
 * Problems are reported through ADD_FAILURE, which does not stop the test, so the caller still
 * receives the table as far as it was filled.
 */
#include "guidance/tests/support/node_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {
// Accepts the rest of the token only if it is a decimal number to its last character: "k2" from 1
// gives 2, while "k2x" and a bare "k" fail.
bool Number(const std::string& token, size_t from, long* value) {
  if (from >= token.size()) return false;
  char* end = nullptr;
  *value = std::strtol(token.c_str() + from, &end, 10);
  return end != nullptr && *end == '\0';
}
}  // namespace

GUD_GP_CrossLinks NodeTable(const std::string& line, uint32_t metres) {
  GUD_GP_CrossLinks c = {};
  c.continuing = GUD_NO_LINK;
  c.unused0 = GUD_NO_LINK;
  c.chosenLength = metres;
  std::stringstream links(line);
  std::string link;
  while (std::getline(links, link, ',')) {
    const uint32_t i = c.count;
    if (i >= GUD_BRANCH_MAX) {
      ADD_FAILURE() << "more than 16 links: " << line;
      return c;
    }
    // The link is counted before its words are read, and the defaults go in first so that the
    // words can override them.
    ++c.count;
    GUD_CL_LinkKind(c, i) = 2;
    GUD_CL_RoadClass(c, i) = 4;
    GUD_CL_RankCode(c, i) = 0xFFFF;
    GUD_CL_RouteCode(c, i) = 0xFFFF;
    std::stringstream words(link);
    std::string w;
    bool angle = false;
    while (words >> w) {
      long v = 0;
      if (w == "in") {
        c.comeFrom = static_cast<uint16_t>(i);
        c.angle[i] = GUD_ANGLE_NOT_COMPARED;
        angle = true;
      } else if (w[0] == '*' || w[0] == '-' || std::isdigit(static_cast<unsigned char>(w[0]))) {
        const bool out = w[0] == '*';
        // A bad number ends this link's words; if no angle was read before, the check after the
        // loop reports it.
        if (!Number(w, out ? 1 : 0, &v)) break;
        if (out) c.chosen = static_cast<uint16_t>(i);
        c.angle[i] = static_cast<int16_t>(v);
        angle = true;
      } else if (w == "hw") {
        GUD_CL_RoadAttr(c, i) = static_cast<uint16_t>(GUD_CL_RoadAttr(c, i) | 0x100);
      } else if (w == "inner") {
        GUD_CL_InnerFlag(c, i) = 1;
      } else if (w == "prefer") {
        GUD_CL_PreferFlag(c, i) = 1;
      } else if (w == "mark") {
        GUD_CL_LinkMark(c, i) = 1;
      } else if (w.rfind("ow", 0) == 0 && Number(w, 2, &v)) {
        // The two-bit code lands in bits 13 and 14: ow1 gives 0x2000, ow3 gives 0x6000.
        GUD_CL_Regulation(c, i) = static_cast<uint16_t>((v & 3) << 13);
      } else if (w.rfind("rc", 0) == 0 && Number(w, 2, &v)) {
        GUD_CL_RouteCode(c, i) = static_cast<uint16_t>(v);
      } else if (w.rfind("ly", 0) == 0 && Number(w, 2, &v)) {
        GUD_CL_LayerCode(c, i) = static_cast<uint16_t>(v);
      } else if (w[0] == 'k' && Number(w, 1, &v)) {
        GUD_CL_LinkKind(c, i) = static_cast<uint16_t>(v);
      } else if (w[0] == 'c' && Number(w, 1, &v)) {
        GUD_CL_RoadClass(c, i) = static_cast<uint16_t>(v);
      } else if (w[0] == 'r' && Number(w, 1, &v)) {
        GUD_CL_RankCode(c, i) = static_cast<uint16_t>(v);
      } else if (w[0] == 'd' && Number(w, 1, &v)) {
        GUD_CL_Direction(c, i) = static_cast<uint8_t>(v);
      } else {
        // Words whose number failed to parse also end up here, since no later branch accepts them.
        ADD_FAILURE() << "unreadable \"" << w << "\" in: " << line;
        return c;
      }
    }
    if (!angle) ADD_FAILURE() << "a link without an angle in: " << line;
  }
  return c;
}
