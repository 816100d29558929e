// The voice buffer module: the placeholder phrase elements of a sentence's expansion and the module
// object that serves the voice requests (voice buffer, voice device, elements, phrase-list lookups
// and the built-in sentence table). The elements append no phrases: a placeholder's only effect is
// that the direction placeholders set the sentence's direction code from the guide point's
// guide-info entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guidance/gud_voice_data.h"

// The table elements: their append looks the phrase list of their placeholder up at the entry index
// their EntryIndex computes (GUD_VG_TablePhraseItem::SelectIndex), which contributes nothing.
class GUD_VG_TableElement : public GUD_VG_TablePhraseItem {
 public:
  using GUD_VG_TablePhraseItem::GUD_VG_TablePhraseItem;
  uint32_t SelectIndex() override { return EntryIndex(); }
  virtual uint32_t EntryIndex() { return 0; }
};

// The guide-point elements: their append does nothing; their own phrase computation is never asked by
// the sentence builder, and their phrase-append fails.
class GUD_VG_PointElement : public GUD_VG_CustomPhraseItem {
 public:
  using GUD_VG_CustomPhraseItem::GUD_VG_CustomPhraseItem;
  virtual uint32_t AppendPhrases(GUD_VG_VoiceBuffer*) { return GUD_ERR_VOICE_SENTENCE; }
};

class GUD_VG_Element100 : public GUD_VG_TableElement { using GUD_VG_TableElement::GUD_VG_TableElement; };
class GUD_VG_Element811E : public GUD_VG_TableElement { using GUD_VG_TableElement::GUD_VG_TableElement; };
class GUD_VG_Element8101 : public GUD_VG_TableElement { using GUD_VG_TableElement::GUD_VG_TableElement; };
class GUD_VG_Element108 : public GUD_VG_TableElement { using GUD_VG_TableElement::GUD_VG_TableElement; };
class GUD_VG_Element119 : public GUD_VG_TableElement { using GUD_VG_TableElement::GUD_VG_TableElement; };
class GUD_VG_Element106 : public GUD_VG_TableElement { using GUD_VG_TableElement::GUD_VG_TableElement; };
class GUD_VG_Element8106 : public GUD_VG_TableElement { using GUD_VG_TableElement::GUD_VG_TableElement; };

// 0x101, 0x10D-0x10F, 0x11D: the direction code is the low five bits of the guide-info entry's
// direction word (16 counts as 0); it is also the index into the direction phrase list.
class GUD_VG_DirectionElement : public GUD_VG_TableElement {
 public:
  using GUD_VG_TableElement::GUD_VG_TableElement;
  uint32_t EntryIndex() override;
};

class GUD_VG_Element104 : public GUD_VG_PointElement { using GUD_VG_PointElement::GUD_VG_PointElement; };
class GUD_VG_Element109 : public GUD_VG_PointElement { using GUD_VG_PointElement::GUD_VG_PointElement; };
class GUD_VG_Element107 : public GUD_VG_PointElement { using GUD_VG_PointElement::GUD_VG_PointElement; };
class GUD_VG_Element103 : public GUD_VG_PointElement { using GUD_VG_PointElement::GUD_VG_PointElement; };
class GUD_VG_Element114 : public GUD_VG_PointElement { using GUD_VG_PointElement::GUD_VG_PointElement; };
class GUD_VG_Element11C : public GUD_VG_PointElement { using GUD_VG_PointElement::GUD_VG_PointElement; };
class GUD_VG_Element120 : public GUD_VG_PointElement { using GUD_VG_PointElement::GUD_VG_PointElement; };
class GUD_VG_Element105 : public GUD_VG_PointElement { using GUD_VG_PointElement::GUD_VG_PointElement; };

// The element of a class for the guide point `guideNumber` and its placeholder item; null for none.
GUD_VG_PhraseItem* GUD_VG_MakeElement(GUD_VG_ElementClass elementClass, uint32_t guideNumber, uint32_t placeholder);

// The voice buffer module as the voice requests reach it, over the built-in table.
class GUD_VG_VoiceModule : public GUD_VG_VoiceServices {
 public:
  GUD_VG_VoiceBuffer* NewVoiceBuffer() override;
  GUD_VG_VoiceDevice* NewVoiceDevice() override;
  GUD_VG_PhraseItem* NewElement(GUD_VG_ElementClass elementClass, uint32_t guideNumber, uint32_t placeholder,
                                int32_t distance) override;
  // LookupPhraseList with the phrase-list receiver: its count, which is 0.
  uint32_t LookupDetail(uint32_t placeholder, uint32_t index, uint32_t* phrases, uint32_t capacity) override;
  const uint8_t* SentenceTable(size_t* size) override;
};

// Installs the process-wide module when no other voice services are installed (tests install their
// doubles first); called at guidance start.
void GUD_VG_InstallVoiceModule();
