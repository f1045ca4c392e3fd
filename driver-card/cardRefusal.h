#pragma once

#include <functional>

namespace merlocard {

// Runs commands that the card may refuse where a refusal is no failure. False when the card refused: a status
// other than success, or an answer that the exchange cannot take (6C xx, 61 xx without end). A PC/SC failure is
// no refusal, since the reader or the card is gone: it propagates, as does misuse of the layer.
bool acceptedByCard(const std::function<void()>& commands);

} // namespace merlocard
