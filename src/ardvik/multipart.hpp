#pragma once
// The upload's multipart/form-data body, built whole in memory so the request carries its
// length up front.
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace zorvelin::ardvik {

// 60 lower-case hex characters from 30 bytes of the system's cryptographic random source.
Result<std::string> NewBoundary();

// The file name the upload reports for a local path: the text after the last slash or
// backslash, with a drive prefix such as "D:" removed.
std::string UploadFileName(std::string_view path);

// A value for a quoted header parameter: backslash and double quote get a backslash in
// front; carriage return and line feed become %0D and %0A so a name cannot end the header.
std::string QuoteParameter(std::string_view value);

// The three parts in order: "file" (application/octet-stream, `content` unchanged), "type"
// = "FIT", "external_activity_id" = `externalID`.
std::string MultipartBody(std::string_view boundary, std::string_view fileName,
                          std::string_view content, std::string_view externalID);

// The request's Content-Type for a body built with `boundary`.
std::string MultipartContentType(std::string_view boundary);

}  // namespace zorvelin::ardvik
