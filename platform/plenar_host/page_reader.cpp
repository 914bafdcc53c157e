#include "platform/plenar_host/page_reader.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace platform::plenar_host {
namespace {

std::optional<std::string> Attribute(xmlNode* node, const char* name) {
  // HTML attribute names match in any case; libxml2 keeps them as written.
  for (xmlAttr* a = node->properties; a; a = a->next) {
    if (!a->name || strcasecmp(reinterpret_cast<const char*>(a->name), name) != 0) continue;
    xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
    std::string out = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return out;
  }
  return std::nullopt;
}

bool IsElement(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && node->name &&
         strcasecmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n\f");
  if (begin == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n\f");
  return text.substr(begin, end - begin + 1);
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

bool IsControl(xmlNode* node) {
  if (const auto classid = Attribute(node, "classid");
      classid && EqualsIgnoringCase(Trim(*classid), kControlClassId))
    return true;
  const auto type = Attribute(node, "type");
  return type && EqualsIgnoringCase(Trim(*type), kControlMimeType);
}

int32_t Side(xmlNode* node, const char* name) {
  const auto text = Attribute(node, name);
  return text ? PixelSide(*text) : 0;
}

// A field of an object report: %XX escapes decoded; nothing for a broken escape.
std::optional<std::string> Unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    uint8_t byte = 0;
    if (i + 2 >= field.size()) return std::nullopt;
    const auto [end, error] = std::from_chars(field.data() + i + 1, field.data() + i + 3, byte, 16);
    if (error != std::errc() || end != field.data() + i + 3) return std::nullopt;
    out += static_cast<char>(byte);
    i += 2;
  }
  return out;
}

// The node after this one in document order within root's subtree (null at its end),
// entering the node's children when descend. Iterative: a page may nest deeper than a
// stack should.
xmlNode* NextInOrder(xmlNode* node, xmlNode* root, bool descend) {
  if (descend && node->children) return node->children;
  for (; node && node != root; node = node->parent) {
    if (node->next) return node->next;
  }
  return nullptr;
}

// The PARAMs inside the object, not those of an object nested in it.
void CollectParams(xmlNode* object, ControlEntry* control) {
  for (xmlNode* node = object->children; node;) {
    const bool nested = IsElement(node, "object");
    if (IsElement(node, "param")) {
      const auto name = Attribute(node, "name");
      if (name && !Trim(*name).empty() && control->params.size() < kMaxParams)
        control->params.emplace_back(Trim(*name), Attribute(node, "value").value_or(""));
    }
    node = NextInOrder(node, object, !nested);
  }
}

// The page less the elements whose content a browser never makes elements of the
// document: TEMPLATE's, and NOSCRIPT's when it runs script (raw text to the end tag). An
// HTML 4 parser knows neither and would take in what follows them too. Cut to the first
// end tag; without one, to the page's end.
std::string WithoutInertContent(std::span<const uint8_t> page, bool scripting) {
  const std::string text(page.begin(), page.end());
  std::string lower = text;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The first start tag of one of the names at or after from: where, and its name.
  const auto next_start = [&](size_t from, std::string* name) {
    size_t best = std::string::npos;
    for (const char* candidate : {"template", "noscript"}) {
      if (!scripting && std::string_view(candidate) == "noscript") continue;
      const std::string open = std::string("<") + candidate;
      for (size_t at = lower.find(open, from); at != std::string::npos && at < best;
           at = lower.find(open, at + 1)) {
        const size_t after = at + open.size();
        if (after < lower.size() &&
            std::string_view(" \t\r\n\f/>").find(lower[after]) == std::string_view::npos)
          continue;
        best = at;
        *name = candidate;
        break;
      }
    }
    return best;
  };
  std::string out;
  size_t at = 0;
  std::string name;
  for (size_t open = next_start(0, &name); open != std::string::npos;
       open = next_start(at, &name)) {
    out.append(text, at, open - at);
    const size_t close = lower.find("</" + name, open + 1);
    const size_t end = close == std::string::npos ? std::string::npos : lower.find('>', close);
    if (end == std::string::npos) return out;
    at = end + 1;
  }
  out.append(text, at, std::string::npos);
  return out;
}

}  // namespace

std::vector<ControlEntry> ReadPage(std::span<const uint8_t> page, bool scripting) {
  std::vector<ControlEntry> controls;
  if (page.empty() || page.size() > static_cast<size_t>(INT32_MAX)) return controls;
  const std::string live = WithoutInertContent(page, scripting);
  if (live.empty()) return controls;
  page = {reinterpret_cast<const uint8_t*>(live.data()), live.size()};
  htmlDocPtr doc = htmlReadMemory(reinterpret_cast<const char*>(page.data()),
                                  static_cast<int>(page.size()), nullptr, nullptr,
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                      HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED);
  if (!doc) return controls;
  xmlNode* root = reinterpret_cast<xmlNode*>(doc);
  for (xmlNode* node = doc->children; node; node = NextInOrder(node, root, true)) {
    if (controls.size() >= kMaxControls) break;
    if (!IsElement(node, "object") || !IsControl(node)) continue;
    ControlEntry control;
    control.id = Trim(Attribute(node, "id").value_or(""));
    if (control.id.empty()) control.id = "object" + std::to_string(controls.size() + 1);
    control.width = Side(node, "width");
    control.height = Side(node, "height");
    CollectParams(node, &control);
    controls.push_back(std::move(control));
  }
  xmlFreeDoc(doc);
  return controls;
}

int32_t PixelSide(std::string_view text) {
  const std::string value = Trim(std::string(text));
  int32_t side = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), side);
  if (error != std::errc() || side < 1 || side > kMaxSide) return 0;
  const std::string rest(end, value.data() + value.size());
  return rest.empty() || EqualsIgnoringCase(rest, "px") ? side : 0;
}

std::vector<ControlEntry> ReadObjectReport(std::string_view report, size_t first_number) {
  std::vector<ControlEntry> controls;
  size_t start = 0;
  while (start < report.size() && controls.size() < kMaxControls) {
    size_t end = report.find('\n', start);
    if (end == std::string_view::npos) end = report.size();
    const std::string_view line = report.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> fields;
    bool broken = false;
    for (size_t at = 0; at <= line.size();) {
      size_t space = line.find(' ', at);
      if (space == std::string_view::npos) space = line.size();
      const auto field = Unescape(line.substr(at, space - at));
      if (!field) broken = true;
      if (broken) break;
      fields.push_back(*field);
      at = space + 1;
    }
    // A line the script did not write is no OBJECT; the controls after it keep their places.
    if (broken || fields.size() < 3 || fields.size() % 2 == 0) fields.assign(3, "");
    ControlEntry control;
    control.id = Trim(fields[0]);
    if (control.id.empty()) control.id = "object" + std::to_string(controls.size() + first_number);
    control.width = PixelSide(fields[1]);
    control.height = PixelSide(fields[2]);
    for (size_t i = 3; i + 1 < fields.size() && control.params.size() < kMaxParams; i += 2) {
      const std::string name = Trim(fields[i]);
      if (!name.empty()) control.params.emplace_back(name, fields[i + 1]);
    }
    controls.push_back(std::move(control));
  }
  return controls;
}

void SetParam(ControlEntry* control, const std::string& name, const std::string& value) {
  bool replaced = false;
  std::erase_if(control->params, [&](std::pair<std::string, std::string>& param) {
    if (strcasecmp(param.first.c_str(), name.c_str()) != 0) return false;
    if (replaced) return true;
    param = {name, value};
    replaced = true;
    return false;
  });
  if (!replaced) control->params.emplace_back(name, value);
}

}  // namespace platform::plenar_host
