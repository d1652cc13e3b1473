#pragma once
// A strict reader of multipart/form-data bodies (RFC 7578), so the stand-in refuses what a
// real service would refuse.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvelin::stub {

struct FormPart {
    std::string name;
    std::optional<std::string> fileName;  // the filename parameter, unquoted
    std::string contentType;              // empty when the part has none
    std::string content;
};

// The boundary parameter of a multipart/form-data Content-Type, or nothing.
std::optional<std::string> MultipartBoundary(std::string_view contentType);

// The parts of `body`, or the reason it is malformed in `error`.
std::vector<FormPart> ReadMultipart(std::string_view body, std::string_view boundary,
                                    std::string& error);

}  // namespace zorvelin::stub
