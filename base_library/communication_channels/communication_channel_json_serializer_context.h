#pragma once
// The fixed JSON mapping of the channel's two files: the input file
// "KorvaneInputParameters.json" is read into a `CommunicationChannelInput`,
// and each `CommunicationChannelOutputEntry` is written as one compact line
// of "KorvaneOutput.json".
#include <optional>
#include <string>
#include <string_view>

#include "base_library/communication_channels/communication_channel_input.h"
#include "base_library/communication_channels/communication_channel_output_entry.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

class CommunicationChannelJsonSerializerContext {
 public:
  // Reads one input document from its UTF-8 bytes; nothing for a document
  // that is the JSON literal null.
  //
  // The reading rules: a leading UTF-8 BOM is skipped; member names match
  // exactly and undeclared members are ignored; GUIDs only in the
  // 36-character hyphenated form; byte arrays as strict standard Base64;
  // enumerations as a member name in any letter case or as a 32-bit integer
  // (also one that names no member); integers without fraction or exponent
  // that fit their width; a JSON null where a GUID, an integer or an
  // enumeration is expected is an error, a null where text, an array or an
  // object is expected counts as absent, and a null element of the chain
  // array is kept as an absent (null) entry of the list; no comments, no
  // trailing commas, at most 64 levels of nesting. Absent "Type",
  // "KeyAlgorithmGroup", "KeySizeInBits", "ParameterSet" and
  // "SignServiceCertificateId" read as X509, Rsa, 0, Mldsa44 and the
  // all-zero GUID.
  //
  // Members are taken in document order while the text is read: each value
  // is checked as soon as it has been read (so the first of two values of a
  // repeated member must be valid too, and the later one counts), and each
  // nested object becomes its record as soon as its closing brace has been
  // read, so a record's missing member is reported before the outer
  // object's, and before malformed JSON later in the text.
  //
  // Failures: any violation of the rules above is a `JsonException` whose
  // message names the JSON path; a missing required member is the
  // `ArgumentNullException` of the record that requires it.
  static std::optional<CommunicationChannelInput> DeserializeInput(std::string_view utf8);

  // Compact UTF-8 JSON with every member in fixed order, absent values as
  // null; no line ending. Enumeration values that name no member are written
  // as their number.
  static std::string SerializeOutputEntry(const CommunicationChannelOutputEntry& entry);
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
