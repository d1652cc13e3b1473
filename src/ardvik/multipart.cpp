/*
 * Builds an upload's body as one string, with the header value that describes it. A caller draws a
 * boundary first, then passes that same text to both MultipartBody and MultipartContentType,
 * because the receiver splits the body at the boundary the header names. MultipartBody quotes the
 * file name itself, so it takes the plain name that UploadFileName cuts from a path. Nothing is
 * kept between calls.
 */
#include "ardvik/multipart.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace zorvelin::ardvik {
namespace {

// Fills `bytes` from the operating system's cryptographic source; returns the error text.
std::string RandomBytes(unsigned char* bytes, std::size_t size) {
#ifdef _WIN32
    NTSTATUS status =
        BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status))
        return "random source unavailable";
    return {};
#else
    std::size_t done = 0;
    // getrandom may deliver fewer bytes than asked, so each pass goes on behind those already
    // filled.
    while (done < size) {
        ssize_t n = getrandom(bytes + done, size - done, 0);
        if (n < 0) {
            // A signal interrupted the call before it delivered a byte; the same request is simply
            // repeated.
            if (errno == EINTR)
                continue;
            return "random source unavailable: " +
                   std::error_code(errno, std::generic_category()).message();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
#endif
}

}  // namespace

Result<std::string> NewBoundary() {
    std::array<unsigned char, 30> bytes{};
    if (auto error = RandomBytes(bytes.data(), bytes.size()); !error.empty()) {
        return Result<std::string>::failure(error);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string boundary;
    // High four bits first: 0xA7 gives "a7". The resulting 60 characters stay within the 70 that
    // multipart allows for a boundary.
    for (unsigned char b : bytes) {
        boundary += hex[b >> 4];
        boundary += hex[b & 0x0F];
    }
    return Result<std::string>::success(boundary);
}

std::string UploadFileName(std::string_view path) {
    // Done before the separator search, which would find nothing to cut in "D:ride.fit".
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        path.remove_prefix(2);
    }
    // Without this, "rides/a.fit/" would give an empty name instead of "a.fit". A path of
    // separators alone still ends up empty.
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.remove_suffix(1);
    if (auto slash = path.find_last_of("/\\"); slash != std::string_view::npos) {
        path.remove_prefix(slash + 1);
    }
    return std::string(path);
}

std::string QuoteParameter(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out += c;
        }
    }
    return out;
}

std::string MultipartBody(std::string_view boundary, std::string_view fileName,
                          std::string_view content, std::string_view externalID) {
    std::string dash = "--" + std::string(boundary);
    std::string body;
    body.reserve(content.size() + externalID.size() + fileName.size() + 6 * boundary.size() + 320);
    body += dash + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" +
            QuoteParameter(fileName) + "\"\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += content;
    // The line break before the dashes belongs to the delimiter, not to the part, so the content
    // gains no bytes.
    body += "\r\n" + dash + "\r\n";
    body += "Content-Disposition: form-data; name=\"type\"\r\n\r\n";
    body += "FIT";
    body += "\r\n" + dash + "\r\n";
    body += "Content-Disposition: form-data; name=\"external_activity_id\"\r\n\r\n";
    body += externalID;
    // The two dashes after the boundary mark the end of the last part.
    body += "\r\n" + dash + "--\r\n";
    return body;
}

std::string MultipartContentType(std::string_view boundary) {
    return "multipart/form-data; boundary=" + std::string(boundary);
}

}  // namespace zorvelin::ardvik
