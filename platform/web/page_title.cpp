/*
 * Parses a page with libxml2's forgiving HTML parser and takes from the tree its title and its
 * frames, and names document types from paths and MIME types. ReadPageOutline does the parsing,
 * Walk collects the title node and frames in one pass, and the title's text is then folded and
 * cut. ExtractTitle is the same work with the frames dropped.
 */
#include "platform/web/page_title.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace platform::web {
namespace {

// Walks the tree for the first title and the frames. libxml2 bounds its own tree depth;
// the depth limit only keeps the walk from recursing past it.
void Walk(const xmlNode* node, int depth, const xmlNode** title, PageOutline* out) {
  if (depth > 256) return;
  // Siblings are taken by the loop and children by recursion, so a long flat page costs no stack.
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE && node->name) {
      // The walk visits a parent before its children and siblings in order, so the first match is
      // the first in the document.
      if (!*title && xmlStrcasecmp(node->name, BAD_CAST "title") == 0) *title = node;
      if (out->frames.size() < kMaxFrames && (xmlStrcasecmp(node->name, BAD_CAST "frame") == 0 ||
                                              xmlStrcasecmp(node->name, BAD_CAST "iframe") == 0)) {
        // xmlGetProp returns a copy the caller must free, or null when the attribute is absent.
        xmlChar* src = xmlGetProp(node, BAD_CAST "src");
        xmlChar* name = xmlGetProp(node, BAD_CAST "name");
        std::string src_text = src ? reinterpret_cast<const char*>(src) : "";
        std::string name_text = name ? reinterpret_cast<const char*>(name) : "";
        if (src) xmlFree(src);
        if (name) xmlFree(name);
        src_text.resize(std::min(src_text.size(), kMaxTitleBytes));
        name_text.resize(std::min(name_text.size(), kMaxTitleBytes));
        if (!src_text.empty()) out->frames.push_back({std::move(src_text), std::move(name_text)});
      }
    }
    Walk(node->children, depth + 1, title, out);
  }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

PageOutline ReadPageOutline(std::string_view html) {
  PageOutline outline;
  const size_t size = std::min(html.size(), kMaxTitledBytes);
  if (size == 0) return outline;
  // Recovery keeps a tree for broken markup, such as a title never closed, and NONET keeps the
  // parser off the network. The cast to int holds because size is at most 4 MiB.
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(size), nullptr, "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                      HTML_PARSE_NONET | HTML_PARSE_NOBLANKS);
  if (!doc) return outline;
  const xmlNode* node = nullptr;
  Walk(xmlDocGetRootElement(doc), 0, &node, &outline);
  std::string& title = outline.title;
  // The node belongs to doc, so its text is copied out before xmlFreeDoc.
  if (node) {
    xmlChar* text = xmlNodeGetContent(node);
    if (text) {
      const std::string raw(reinterpret_cast<const char*>(text));
      xmlFree(text);
      // White space adds a space only after a character that is not one, so leading runs vanish
      // and at most one space is left to trim at the end.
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
    // The title is longer than the limit here, so title[end] exists; it is the first byte to be
    // dropped. If it continues a character, that whole character goes.
    size_t end = kMaxTitleBytes;
    // Never split a UTF-8 sequence: back up over continuation bytes.
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
    title.resize(end);
    // The cut may fall just after a space between words.
    if (!title.empty() && title.back() == ' ') title.pop_back();
  }
  return outline;
}

std::string ExtractTitle(std::string_view html) { return ReadPageOutline(html).title; }

std::string MimeTypeOfPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.dir/noext" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot + 1));
  // The extension is lowered to match the table, so "HTM" finds "htm". The unsigned cast matters
  // because tolower is undefined for negative values other than EOF.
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
