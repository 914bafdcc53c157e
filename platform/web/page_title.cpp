#include "platform/web/page_title.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace platform::web {
namespace {

const xmlNode* FindTitle(const xmlNode* node, int depth) {
  // libxml2 bounds its own tree depth; this only keeps the walk from recursing past it.
  if (depth > 256) return nullptr;
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE && node->name &&
        xmlStrcasecmp(node->name, BAD_CAST "title") == 0) {
      return node;
    }
    if (const xmlNode* found = FindTitle(node->children, depth + 1)) return found;
  }
  return nullptr;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

std::string ExtractTitle(std::string_view html) {
  const size_t size = std::min(html.size(), kMaxTitledBytes);
  if (size == 0) return {};
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(size), nullptr, "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                      HTML_PARSE_NONET | HTML_PARSE_NOBLANKS);
  if (!doc) return {};
  std::string title;
  if (const xmlNode* node = FindTitle(xmlDocGetRootElement(doc), 0)) {
    xmlChar* text = xmlNodeGetContent(node);
    if (text) {
      const std::string raw(reinterpret_cast<const char*>(text));
      xmlFree(text);
      for (char c : raw) {
        if (IsSpace(c)) {
          if (!title.empty() && title.back() != ' ') title.push_back(' ');
        } else {
          title.push_back(c);
        }
      }
      if (!title.empty() && title.back() == ' ') title.pop_back();
    }
  }
  xmlFreeDoc(doc);
  if (title.size() > kMaxTitleBytes) {
    size_t end = kMaxTitleBytes;
    // Never split a UTF-8 sequence: back up over continuation bytes.
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
    title.resize(end);
  }
  return title;
}

std::string MimeTypeOfPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Entry {
    const char* ext;
    const char* mime;
  };
  static constexpr Entry kTypes[] = {
      {"html", "text/html"},  {"htm", "text/html"},         {"txt", "text/plain"},
      {"css", "text/css"},    {"js", "text/javascript"},    {"png", "image/png"},
      {"gif", "image/gif"},   {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"svg", "image/svg+xml"}, {"xml", "text/xml"},       {"pdf", "application/pdf"},
  };
  for (const Entry& e : kTypes) {
    if (ext == e.ext) return e.mime;
  }
  return "application/octet-stream";
}

std::string DocumentType(std::string_view mime) {
  if (mime == "text/html") return "HTML Document";
  return std::string(mime);
}

}  // namespace platform::web
