/*
 * Drives the server the way an outside SOAP client would: builds envelopes with pugixml, posts
 * them over one keep-alive httplib connection and parses the replies into Reply. Logging in is
 * two-stage: a login call returns a client key, fetchHandles trades it for one handle per
 * controller, and callAs sends the handle that matches the controller it calls. It also provides
 * temporary directories, seed files with extra elements, a server run in-process on a loopback
 * port, and the parsing of <List> answers.
 */
#include "recordsserver/test_client.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "shared/env/env.h"

namespace hollin_test {

SoapClient::SoapClient(int port) : http_("127.0.0.1", port) {
  // Keep-alive reuses one connection across calls, and nodelay keeps small requests from waiting
  // on Nagle's algorithm.
  http_.set_keep_alive(true);
  http_.set_tcp_nodelay(true);
}

Reply SoapClient::call(const std::string& controller, const std::string& op, const std::vector<Arg>& args,
                       const std::optional<std::string>& handle) {
  pugi::xml_document doc;
  pugi::xml_node env = doc.append_child("soapenv:Envelope");
  env.append_attribute("xmlns:soapenv") = "http://schemas.xmlsoap.org/soap/envelope/";
  env.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
  // The header is left out only for nullopt; an empty string still produces an empty
  // SessionHandle.
  if (handle) {
    pugi::xml_node h = env.append_child("soapenv:Header").append_child("h:SessionHandle");
    h.append_attribute("xmlns:h") = "urn:halvor:gre:session";
    h.text().set(handle->c_str());
  }
  // The operation element is named "m:" plus op, in a namespace made of a fixed prefix followed by
  // the controller name.
  pugi::xml_node call = env.append_child("soapenv:Body").append_child(("m:" + op).c_str());
  call.append_attribute("xmlns:m") = ("urn:halvor:gre:facade:" + controller).c_str();
  // Arguments are positional, named arg0, arg1 and so on; nullopt gives an empty element marked
  // xsi:nil="true", which keeps it distinct from an empty string.
  for (size_t i = 0; i < args.size(); ++i) {
    pugi::xml_node a = call.append_child(("arg" + std::to_string(i)).c_str());
    if (args[i]) {
      a.text().set(args[i]->c_str());
    } else {
      a.append_attribute("xsi:nil") = "true";
    }
  }
  std::ostringstream out;
  // format_raw adds no indentation, so text values go out exactly as given.
  doc.save(out, "", pugi::format_raw);
  return post(controller, out.str());
}

Reply SoapClient::post(const std::string& controller, const std::string& body) {
  // The path is "/services/" + controller + "EJBService", e.g. "/services/LoginManagerEJBService",
  // with an empty quoted SOAPAction.
  httplib::Headers headers = {{"SOAPAction", "\"\""}};
  auto res = http_.Post(("/services/" + controller + "EJBService").c_str(), headers, body,
                        "text/xml; charset=utf-8");
  // A transport failure is recorded as a test failure, and a default Reply (status 0) is returned
  // so the test can go on.
  if (!res) {
    ADD_FAILURE() << "no HTTP answer: " << httplib::to_string(res.error());
    return Reply{};
  }
  return parseReply(res->status, res->body);
}

// An unparsable body yields just the status and body. Otherwise only the first child of the
// literally named "soap:Body" is examined: a "soap:Fault" fills the fault fields, and a "return"
// child fills result. Absent nodes give empty strings.
Reply parseReply(int status, const std::string& body) {
  Reply r;
  r.status = status;
  r.body = body;
  pugi::xml_document doc;
  if (!doc.load_string(body.c_str())) return r;
  pugi::xml_node bodyNode = doc.document_element().child("soap:Body");
  pugi::xml_node first = bodyNode.first_child();
  if (std::string(first.name()) == "soap:Fault") {
    r.fault = true;
    r.faultcode = first.child_value("faultcode");
    r.faultstring = first.child_value("faultstring");
    r.description = first.child("detail").child_value("Description");
  } else if (pugi::xml_node ret = first.child("return")) {
    r.hasReturn = true;
    r.result = ret.text().get();
  }
  return r;
}

// The ClientController handle is the client key itself. Each of the eight others is asked for with
// the key in the header, e.g. "getUserControllerAsString"; a refused call is recorded but its
// result is stored all the same.
Login fetchHandles(SoapClient& c, const std::string& clientKey) {
  Login login;
  login.clientKey = clientKey;
  login.handles["ClientController"] = clientKey;
  for (const char* name : {"Configuration", "ComponentDesign", "Definition", "FilePlanComponent",
                           "FilePlanDesign", "LifeCycleDesign", "Tools", "User"}) {
    std::string controller = std::string(name) + "Controller";
    Reply r = c.call("ClientController", "get" + controller + "AsString", {}, clientKey);
    if (r.status != 200 || r.fault) ADD_FAILURE() << "handle of " << controller << ": " << r.body;
    login.handles[controller] = r.result;
  }
  return login;
}

Login loginAccount(SoapClient& c, const std::string& user, const std::string& password,
                   const std::string& groups) {
  // Positional arguments in order: user, password, data source, groups and language.
  Reply r = c.call("LoginManager", "integrationLogin", {user, password, std::string("HollinDS"), groups,
                                                        std::string("en")});
  if (r.status != 200 || r.fault) ADD_FAILURE() << "login of " << user << ": " << r.body;
  return fetchHandles(c, r.result);
}

Login loginHost(SoapClient& c, const std::string& userKey, const std::string& groups) {
  // Positional arguments: user key, host id "1", host password, data source, groups and language.
  Reply r = c.call("LoginManager", "integrationHostLogin",
                   {userKey, std::string("1"), std::string("host-pw"), std::string("HollinDS"), groups,
                    std::string("en")});
  if (r.status != 200 || r.fault) ADD_FAILURE() << "host login of " << userKey << ": " << r.body;
  return fetchHandles(c, r.result);
}

Reply callAs(SoapClient& c, const Login& login, const std::string& controller, const std::string& op,
             const std::vector<Arg>& args) {
  // A controller with no handle gets an empty string, so the header is sent empty rather than left
  // out.
  auto it = login.handles.find(controller);
  return c.call(controller, op, args, it == login.handles.end() ? std::string() : it->second);
}

TempDir::TempDir() {
  std::string tmpl = qel::Env::Current()->tempDir() + "/hollin-test-XXXXXX";
  // The template is rewritten in place; path_ is set only once creation has succeeded.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

// A non-empty QEL_SOURCE_DIR setting takes precedence; otherwise the build-time
// HOLLIN_DEFAULT_SEED path is used.
std::string defaultSeedPath() {
  std::optional<std::string> src = qel::Env::Current()->getSetting("QEL_SOURCE_DIR");
  if (src && !src->empty()) return *src + "/recordsserver/seed/default.xml";
  return HOLLIN_DEFAULT_SEED;
}

std::string writeSeedWith(const TempDir& dir, const std::string& extraElements) {
  std::string seed = hollin::kDefaultSeed;
  const std::string end = "</HollinSeed>";
  // rfind finds the last closing root tag, so the extra elements land inside the root, after the
  // default ones.
  seed.insert(seed.rfind(end), extraElements);
  const std::string path = dir.path() + "/seed.xml";
  std::ofstream out(path, std::ios::binary);
  out << seed;
  // The flush result is checked so that a failed write surfaces as an exception.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

// Port, bind address, database and request logging are always overridden; seed is filled in only
// when the caller left it empty.
InProcessServer::InProcessServer(const std::string& dbPath, hollin::ServerOptions options) {
  options.port = 0;
  options.bind = "127.0.0.1";
  options.db = dbPath;
  if (options.seed.empty()) options.seed = defaultSeedPath();
  options.logRequests = false;
  server_ = std::make_unique<hollin::RecordsServer>(options);
  // run() blocks on this thread. The constructor polls every millisecond until the server reports
  // running, so port() is valid once construction returns.
  thread_ = std::thread([this] { server_->run(); });
  while (!server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

InProcessServer::~InProcessServer() {
  // stop() must come first, because run() does not return until it is called, and join would
  // otherwise wait forever.
  server_->stop();
  thread_.join();
}

// For example, <List><Item id="7">x</Item></List> gives one map holding id="7" and "#text"="x".
std::vector<std::map<std::string, std::string>> items(const std::string& listXml) {
  std::vector<std::map<std::string, std::string>> out;
  pugi::xml_document doc;
  if (!doc.load_string(listXml.c_str()) || std::string(doc.document_element().name()) != "List") {
    ADD_FAILURE() << "not a <List> answer: " << listXml;
    return out;
  }
  for (pugi::xml_node n : doc.document_element().children("Item")) {
    std::map<std::string, std::string> m;
    for (pugi::xml_attribute a : n.attributes()) m[a.name()] = a.value();
    m["#text"] = n.text().get();
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace hollin_test
