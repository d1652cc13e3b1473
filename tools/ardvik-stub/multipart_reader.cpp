/*
 * Splits a multipart/form-data body into parts, all or nothing: the first fault fills `error` and
 * returns an empty list. MultipartBoundary takes the boundary out of the request's Content-Type,
 * and ReadMultipart cuts the body at it and reads the headers of each part. Both use
 * ReadParameters for the `; name=value` tail of a header value.
 */
#include "multipart_reader.hpp"

namespace zorvelin::stub {
namespace {

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Reads `name=value` parameters after the first ';' of a header value. Quoted values may
// hold backslash escapes.
bool ReadParameters(std::string_view text, std::vector<std::pair<std::string, std::string>>& out) {
    // `form-data; name="file"` gives the pair (name, file). Without a ';' there is nothing to read
    // and the result is true; a ';' at the very end is refused, since no '=' follows it.
    std::size_t at = text.find(';');
    while (at != std::string_view::npos && at < text.size()) {
        ++at;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        auto eq = text.find('=', at);
        if (eq == std::string_view::npos)
            return false;
        std::string key = Lower(Trim(text.substr(at, eq - at)));
        at = eq + 1;
        std::string value;
        if (at < text.size() && text[at] == '"') {
            ++at;
            bool closed = false;
            while (at < text.size()) {
                char c = text[at++];
                // The escaped character is taken as it is, so \" adds a quote without ending the
                // value.
                if (c == '\\' && at < text.size()) {
                    value += text[at++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed)
                return false;
            at = text.find(';', at);
        } else {
            // An unquoted value runs to the next ';' or the end of the text; npos in `at` then
            // ends the loop.
            auto end = text.find(';', at);
            value = std::string(Trim(text.substr(
                at, end == std::string_view::npos ? std::string_view::npos : end - at)));
            at = end;
        }
        out.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

}  // namespace

std::optional<std::string> MultipartBoundary(std::string_view contentType) {
    auto semicolon = contentType.find(';');
    // Without a semicolon substr takes the whole text. The type may then fit, but no boundary is
    // found below.
    if (Lower(Trim(contentType.substr(0, semicolon))) != "multipart/form-data")
        return {};
    std::vector<std::pair<std::string, std::string>> parameters;
    if (!ReadParameters(contentType, parameters))
        return {};
    for (auto& [key, value] : parameters) {
        // MIME allows a boundary at most 70 characters.
        if (key == "boundary" && !value.empty() && value.size() <= 70)
            return value;
    }
    return {};
}

std::vector<FormPart> ReadMultipart(std::string_view body, std::string_view boundary,
                                    std::string& error) {
    std::vector<FormPart> parts;
    const std::string delimiter = "--" + std::string(boundary);
    // No text is accepted before the first boundary. For boundary "b" the body must open with
    // "--b" and CR LF, so the first part starts at 5.
    if (body.substr(0, delimiter.size() + 2) != delimiter + "\r\n") {
        error = "the body does not start with the boundary";
        return {};
    }
    std::size_t at = delimiter.size() + 2;
    for (;;) {
        // The CR LF before a delimiter belongs to the delimiter, so it is not counted as content.
        auto end = body.find("\r\n" + delimiter, at);
        if (end == std::string_view::npos) {
            error = "the body has no closing boundary";
            return {};
        }
        std::string_view part = body.substr(at, end - at);
        // The first empty line ends the headers; later ones are content, which may be binary.
        auto blank = part.find("\r\n\r\n");
        std::string_view head = blank == std::string_view::npos ? part : part.substr(0, blank);
        if (blank == std::string_view::npos) {
            // A part with no content still ends its headers with an empty line.
            error = "a part's headers do not end with an empty line";
            return {};
        }
        FormPart form;
        form.content = std::string(part.substr(blank + 4));
        bool disposition = false;
        std::size_t lineStart = 0;
        // `head` has no CR LF at its end, so its last line is the one where find gives npos. An
        // empty head still gets one pass and fails for want of a colon.
        while (lineStart <= head.size()) {
            auto lineEnd = head.find("\r\n", lineStart);
            std::string_view line =
                head.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                         : lineEnd - lineStart);
            auto colon = line.find(':');
            if (colon == std::string_view::npos) {
                error = "a part header has no colon";
                return {};
            }
            std::string key = Lower(Trim(line.substr(0, colon)));
            std::string_view value = Trim(line.substr(colon + 1));
            if (key == "content-disposition") {
                std::vector<std::pair<std::string, std::string>> parameters;
                if (Lower(Trim(value.substr(0, value.find(';')))) != "form-data" ||
                    !ReadParameters(value, parameters)) {
                    error = "a part's Content-Disposition is not form-data";
                    return {};
                }
                // When a parameter is repeated, the last one wins.
                for (auto& [k, v] : parameters) {
                    if (k == "name")
                        form.name = v;
                    if (k == "filename")
                        form.fileName = v;
                }
                disposition = true;
            } else if (key == "content-type") {
                form.contentType = std::string(value);
            }
            if (lineEnd == std::string_view::npos)
                break;
            lineStart = lineEnd + 2;
        }
        if (!disposition || form.name.empty()) {
            error = "a part has no Content-Disposition with a name";
            return {};
        }
        parts.push_back(std::move(form));
        // Steps over the CR LF (2) and the delimiter: with boundary "b" and end 100, `at` becomes
        // 105. What stands there decides: "--" closes the body, CR LF opens another part, anything
        // else is refused.
        at = end + 2 + delimiter.size();
        if (body.substr(at, 2) == "--")
            break;
        if (body.substr(at, 2) != "\r\n") {
            error = "a boundary line has text after it";
            return {};
        }
        at += 2;
    }
    return parts;
}

}  // namespace zorvelin::stub
