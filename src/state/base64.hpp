#pragma once
// Standard Base64 (RFC 4648 alphabet with "=" padding), as the sealed token is stored.
#include <optional>
#include <string>
#include <string_view>

namespace zorvelin::state {

std::string Base64Encode(std::string_view bytes);
// The decoded bytes, or nothing when `text` is not padded standard Base64.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace zorvelin::state
