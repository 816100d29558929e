/*
 * Translates between the scattered fields of a position record and the named members of
 * PATH_PositionLink. Reading takes the first link reference only, while writing gives both
 * references the same values.
 */
#include "routeplan/path_position.h"

PATH_PositionLink PATH_GetPositionLink(const PATH_PointRecord& record) {
  const PATH_PointLinkRef& ref = record.linkRefs[0];
  PATH_PositionLink link;
  link.linkId = PATH_LinkRefFirst(ref.linkId);
  link.parcel.latWord = ref.a;
  link.parcel.lonWord = ref.b;
  link.selector = ref.word;
  link.block = record.roadWords[0];
  link.record = record.roadWords[1];
  link.fromNode = record.roadWords[2];
  link.toNode = record.roadWords[3];
  link.direction = record.valueB;
  link.linkKind = record.valueF;
  link.roadClass = record.valueG;
  return link;
}

void PATH_SetPositionLink(PATH_PointRecord* record, const PATH_PositionLink& link) {
  for (PATH_PointLinkRef& ref : record->linkRefs) {
    PATH_PutLinkRefFirst(ref.linkId, link.linkId);
    // RecordKey reads this word back as the link's span; zero adds no range beyond the link number
    // itself.
    PATH_PutLe16(ref.linkId + 4, 0);
    ref.a = link.parcel.latWord;
    ref.b = link.parcel.lonWord;
    ref.word = link.selector;
  }
  record->roadWords[0] = link.block;
  record->roadWords[1] = link.record;
  record->roadWords[2] = link.fromNode;
  record->roadWords[3] = link.toNode;
  record->valueB = link.direction;
  record->valueF = link.linkKind;
  record->valueG = link.roadClass;
}
