// Builds the requests' variable parts from any bytes: the look-up's path segment, the file
// name of the upload, and the whole multipart body. Whatever the external ID, file name and
// content, the segment stays one segment and decodes back to the ID, and the body keeps its
// frame: a name never ends its header line or its quoted parameter.
//
// Input: external ID, a zero byte, the local path, a zero byte, the file's content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ardvik/multipart.hpp"
#include "ardvik/path_escape.hpp"

using namespace zorvelin::ardvik;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

int Hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void CheckSegment(std::string_view id) {
    const std::string segment = EscapePathSegment(id);
    Check(segment != "." && segment != "..");
    std::string decoded;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        const char c = segment[i];
        // Nothing that ends a segment or the path, or that a URL may not hold as it is.
        Check(c > ' ' && c < 0x7F && c != '/' && c != '?' && c != '#' && c != '\\');
        if (c != '%') {
            decoded += c;
            continue;
        }
        Check(i + 2 < segment.size());
        const int high = Hex(segment[i + 1]), low = Hex(segment[i + 2]);
        Check(high >= 0 && low >= 0);
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    Check(decoded == id);
}

// The quoted parameter as a reader takes it: a backslash escapes the next byte, and no quote
// that is not escaped stands inside. It reads back as the name, line breaks written %0D %0A.
void CheckQuoted(std::string_view quoted, std::string_view name) {
    std::string value;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        Check(quoted[i] != '\r' && quoted[i] != '\n');
        if (quoted[i] == '\\') {
            Check(i + 1 < quoted.size());
            value += quoted[++i];
            continue;
        }
        Check(quoted[i] != '"');
        value += quoted[i];
    }
    std::string expected;
    for (char c : name)
        expected += c == '\r'   ? std::string("%0D")
                    : c == '\n' ? std::string("%0A")
                                : std::string(1, c);
    Check(value == expected);
}

void CheckBody(std::string_view fileName, std::string_view content, std::string_view id) {
    const std::string boundary(60, 'a');
    const std::string dash = "--" + boundary;
    const std::string body = MultipartBody(boundary, fileName, content, id);
    Check(body.rfind(dash + "\r\n", 0) == 0);
    Check(body.size() >= dash.size() + 4 &&
          body.compare(body.size() - dash.size() - 6, dash.size() + 6, "\r\n" + dash + "--\r\n") ==
              0);
    // The file part's header line ends where it should: the name cannot add lines.
    const std::string start = "Content-Disposition: form-data; name=\"file\"; filename=\"";
    const std::size_t headerAt = dash.size() + 2;
    Check(body.compare(headerAt, start.size(), start) == 0);
    const std::size_t lineEnd = body.find("\r\n", headerAt);
    Check(lineEnd != std::string::npos && body[lineEnd - 1] == '"');
    const std::string_view quoted = std::string_view(body).substr(
        headerAt + start.size(), lineEnd - 1 - headerAt - start.size());
    CheckQuoted(quoted, fileName);
    Check(body.compare(lineEnd, 44, "\r\nContent-Type: application/octet-stream\r\n\r\n") == 0);
    // The content follows unchanged.
    Check(body.compare(lineEnd + 44, content.size(), content) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\0');
    const std::string_view id = input.substr(0, first);
    std::string_view rest =
        first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
    const std::size_t second = rest.find('\0');
    const std::string_view path = rest.substr(0, second);
    const std::string_view content =
        second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

    CheckSegment(id);
    const std::string fileName = UploadFileName(path);
    Check(fileName.find_first_of("/\\") == std::string::npos);
    CheckBody(fileName, content, id);
    return 0;
}
