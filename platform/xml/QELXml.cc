#include "platform/xml/QELXml.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>

#include "platform/trace/TaVNtrace.h"

namespace {

constexpr const char* kModule = "QELXml";
constexpr const char* kFunction = "loadXMLstring";

// Default options keep elements, attributes, text and CDATA and drop the
// declaration, PIs, comments and the DOCTYPE. Parsing as a fragment makes
// stray top-level text visible so that it can be refused below; pugixml would
// otherwise drop it and also accept several top-level elements.
constexpr unsigned int kParseOptions = pugi::parse_default | pugi::parse_fragment;

// What the well-formedness check learns while expat reads the text.
struct CheckState {
  XML_Parser parser = nullptr;
  std::set<std::string> declared;  // general entities of the internal subset
  bool undeclaredReference = false;
};

void onEntityDecl(void* data, const XML_Char* name, int isParameterEntity, const XML_Char*, int,
                  const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  if (!isParameterEntity) static_cast<CheckState*>(data)->declared.insert(name);
}

// Expat reports here the references it does not expand: declared ones (the
// default handler below turns expansion off) and, in a document with an
// external subset, undeclared ones. The external subset is never read, so
// an entity it might declare counts as undeclared.
void onSkippedEntity(void* data, const XML_Char* name, int isParameterEntity) {
  auto* state = static_cast<CheckState*>(data);
  if (isParameterEntity || state->declared.count(name) != 0) return;
  state->undeclaredReference = true;
  XML_StopParser(state->parser, XML_FALSE);
}

void onDefault(void*, const XML_Char*, int) {}

// True when `text` is well-formed XML. Nothing outside the text is read:
// no external entity or DTD (no handler for them, parameter entity parsing
// off), and no entity is expanded, so the check never grows the text.
// Throws std::bad_alloc when expat cannot get memory.
bool isWellFormed(const std::string& text) {
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"),
                                                                  XML_ParserFree);
  if (!parser) throw std::bad_alloc();
  CheckState state;
  state.parser = parser.get();
  XML_SetUserData(parser.get(), &state);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetDefaultHandler(parser.get(), onDefault);
  XML_SetEntityDeclHandler(parser.get(), onEntityDecl);
  XML_SetSkippedEntityHandler(parser.get(), onSkippedEntity);
  // Fed in pieces: XML_Parse takes an int length.
  constexpr size_t kPiece = 1 << 20;
  size_t at = 0;
  do {
    const size_t n = std::min(kPiece, text.size() - at);
    const bool last = at + n == text.size();
    if (XML_Parse(parser.get(), text.data() + at, static_cast<int>(n), last) != XML_STATUS_OK) {
      if (XML_GetErrorCode(parser.get()) == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
      return false;
    }
    at += n;
  } while (at < text.size());
  return !state.undeclaredReference;
}

bool hasSingleDocumentElement(const pugi::xml_document& doc) {
  int elements = 0;
  for (pugi::xml_node child : doc.children()) {
    if (child.type() == pugi::node_element) {
      ++elements;
    } else {
      return false;  // top-level text
    }
  }
  return elements == 1;
}

// Appends the texts below `top` in document order. Iterative: an answer
// nested 100,000 deep must not exhaust the stack.
void collectText(const pugi::xml_node& top, std::string& out) {
  pugi::xml_node n = top.first_child();
  while (n) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
    if (n.type() == pugi::node_element && n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != top && !n.next_sibling()) n = n.parent();
    n = (n && n != top) ? n.next_sibling() : pugi::xml_node();
  }
}

}  // namespace

bool loadXMLstring(IXMLDOMDocument2Ptr& document, const _bstr_t& xml) {
  try {
    document = std::make_unique<pugi::xml_document>();
    const std::string utf8 = xml.str();
    // pugixml builds the DOM but lets some malformed texts through (a
    // duplicate attribute, an undeclared entity, "<" in an attribute value);
    // expat decides what is well-formed.
    bool loaded = isWellFormed(utf8);
    if (loaded) {
      pugi::xml_parse_result result =
          document->load_buffer(utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8);
      loaded = result && hasSingleDocumentElement(*document);
    }
    if (!loaded) {
      document->reset();
      TaVNOutputTrace(1, kModule, kFunction, "exception = %s",
                      "Unable to load XML to IXMLDOMDocument object");
      return false;
    }
    TaVNOutputTrace(3, kModule, kFunction, "loadXML successful");
    return true;
  } catch (...) {
    if (document) document->reset();
    TaVNOutputTrace(1, kModule, kFunction, "unknown error");
    return false;
  }
}

std::string nodeXml(const pugi::xml_node& node) {
  if (!node) return "";
  std::ostringstream out;
  node.print(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

std::string nodeText(const pugi::xml_node& node) {
  std::string out;
  if (node) collectText(node, out);
  return out;
}

bool setNodeText(pugi::xml_node node, const std::string& text) {
  if (!node || node.type() != pugi::node_element) return false;
  while (node.first_child()) node.remove_child(node.first_child());
  if (!text.empty()) node.append_child(pugi::node_pcdata).set_value(text.c_str());
  return true;
}
