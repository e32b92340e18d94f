// Header fields of a message as they are shown: folding undone, encoded words decoded, nothing that
// could disguise the text, cut to fit.
#pragma once
#include <cstddef>

// The value of an unstructured field (Subject): its encoded words (B and Q, any charset the code page
// conversion knows) decoded; control characters and bidirectional controls removed, blanks run together;
// the result in the ANSI code page, cut on a character boundary to fit capacity. A malformed encoded
// word stays as it came.
void DecodeHeaderText(const char* value, size_t length, char* out, size_t capacity);
// The From field's value: the first mailbox's display name, or its address when it has none; as above.
void DecodeSender(const char* value, size_t length, char* out, size_t capacity);
// The value of field name (e.g. "Subject") in a message's header lines, CR LF ended, folded lines
// included as they came; NULL when it is not there.
const char* FindHeaderField(const char* header, const char* name, size_t* length);
// The sender (as DecodeSender) and subject (as DecodeHeaderText) of a message's header lines; each empty
// when its field is not there.
void DecodeSenderAndSubject(const char* header, char* sender, size_t senderCapacity, char* subject,
                            size_t subjectCapacity);
