/*
 * Implements the records-server facade declared in the header. initialize() turns a server URL
 * into the facade base URL and creates the login-manager proxy. A login gets a client key from
 * that proxy and passes it to loginWithClientKey. That method builds the client-controller proxy,
 * asks it for each other controller's handle in turn, and creates one proxy per handle from its
 * WSDL URL. Every server operation runs its body inside guarded(), which traces a thrown message
 * text under the member's name and throws it on. The initialized and loggedIn flags decide which
 * members may run, and copies share the proxies through shared_ptr.
 */
#include "hlnclient/HLNinterfaces.h"

#include "platform/trace/TaVNtrace.h"
#include "shared/wire/hollin_wire.h"
#include "hlnclient/internal/HLNproxies.h"
#include "platform/soap/soap_client.h"

namespace {

// Module name given to every trace call in this file, so a trace capture can match on it together
// with the member name.
constexpr char kModule[] = "QELHLN";
constexpr char kFacadePath[] = "wsdl/com/halvor/gre/engine/ejb/facade/";

// libqelsoap registers the SOAP client and header handler classes when it
// loads; referencing it here keeps it linked and loaded with QELHLN.
const HRESULT gSoapRegistered = qelsoapRegister();

// The frame of every server operation: a thrown text is traced under the
// member's name, then thrown on unchanged.
template <class F>
auto guarded(const char* function, F&& body) -> decltype(body()) {
  // Only C-string texts are caught, so other exceptions such as _com_error pass through untraced.
  // The bare throw; rethrows the same pointer, so the caller sees exactly the text that was
  // traced. The return type follows body(), so void bodies work too.
  try {
    return body();
  } catch (const char* text) {
    TaVNOutputTrace(1, kModule, function, "exception = %s", text);
    throw;
  }
}

// The result ends in "/", so initialize() can append kFacadePath to it directly without the
// trailing-slash check it applies to caller URLs.
CString defaultBaseUrl() {
  return CString("http://localhost:" + std::to_string(hollin_wire::kDefaultPort) + "/");
}

}  // namespace

// Each ComApartment calls CoInitialize once, so the destructor's single CoUninitialize balances it
// per facade.
HLNinterfaces::ComApartment::ComApartment() { CoInitialize(nullptr); }

// Copies no state; it starts COM again so that the copied facade's destructor has its own
// initialisation to balance.
HLNinterfaces::ComApartment::ComApartment(const ComApartment&) { CoInitialize(nullptr); }

HLNinterfaces::ComApartment::~ComApartment() { CoUninitialize(); }

HLNinterfaces::HLNinterfaces() {}

// The thrown text is traced and swallowed here. Because initialize() sets initialized only after
// the proxy exists, a failure leaves the object uninitialised, and callers must test
// IsInitialized().
HLNinterfaces::HLNinterfaces(const CString& url) {
  try {
    initialize(url);
  } catch (const char* text) {
    TaVNOutputTrace(1, kModule, "HLNinterfaces", "exception = %s", text);
  }
}

// The ComApartment member starts COM for the copy, URL, flags and handles are copied, and every
// proxy pointer is shared rather than duplicated.
HLNinterfaces::HLNinterfaces(const HLNinterfaces& other) = default;

// ComApartment assignment does nothing, so the COM count is unchanged. Proxies this object held
// before are destroyed only if no other copy still holds them.
HLNinterfaces& HLNinterfaces::operator=(const HLNinterfaces& other) = default;

// Drops this object's references without any server logout, even when logged in. The com member is
// destroyed after this body and after the other members, so COM ends only after the proxies are
// released.
HLNinterfaces::~HLNinterfaces() {
  loginManager.reset();
  releaseProxies();
}

// Assigning a default-constructed Controllers drops all nine references at once; proxies still
// held by a copy survive.
void HLNinterfaces::releaseProxies() { controllers = Controllers(); }

// Thrown texts in these checks are string literals, so the pointer a caller catches stays valid
// for the rest of the process.
void HLNinterfaces::requireInitialized() const {
  if (!initialized) throw "HLNinterfaces has not been initialized";
}

void HLNinterfaces::requireLoggedIn() const {
  if (!loggedIn) throw "HLNinterfaces has not been logged in";
}

void HLNinterfaces::requireNotLoggedIn() const {
  if (loggedIn) throw "HLNinterfaces has been logged in already";
}

bool HLNinterfaces::IsInitialized() { return initialized; }

bool HLNinterfaces::IsLoggedIn() { return loggedIn; }

void HLNinterfaces::initialize(const CString& url) {
  if (url.IsEmpty()) baseUrl = defaultBaseUrl();
  else if (url[url.GetLength() - 1] != '/') baseUrl = url + "/";
  else baseUrl = url;
  // Each branch above assigns baseUrl afresh, so calling initialize twice does not stack the
  // facade path.
  baseUrl += kFacadePath;
  try {
    CString wsdl = baseUrl + "LoginManagerEJBService.wsdl";
    TaVNOutputTrace(2, kModule, "initialize", "wsdl = %s", wsdl.GetString());
    // If constructing the proxy throws, the previous login manager and the initialized flag are
    // left as they were, but baseUrl already holds the new URL.
    loginManager = std::make_shared<HLNLoginManager>(wsdl);
    initialized = true;
  } catch (const char* text) {
    TaVNOutputTrace(1, kModule, "initialize", "exception = %s", text);
    // Rethrown so a direct caller sees the text; the URL constructor catches it instead.
    throw;
  }
}

// The client controller must come first, because every other handle is fetched from it. Each
// handle is fetched just before its own proxy is built. If a step throws, loggedIn stays false,
// proxies already built stay in controllers, and a retry overwrites each of them.
void HLNinterfaces::loginWithClientKey(const CString& key) {
  guarded("loginWithClientKey", [&] {
    requireInitialized();
    requireNotLoggedIn();
    handles.clientKey = key;
    controllers.clientController = std::make_shared<HLNClientController>(
        baseUrl + "ClientControllerEJBService.wsdl", handles.clientKey);
    // The reference stays valid because controllers.clientController owns the proxy for the whole
    // sequence.
    HLNClientController& client = *controllers.clientController;

    handles.componentDesignHandle = client.getComponentDesignControllerAsString();
    controllers.componentDesignController = std::make_shared<HLNComponentDesignController>(
        baseUrl + "ComponentDesignControllerEJBService.wsdl", handles.componentDesignHandle);
    handles.configurationHandle = client.getConfigurationControllerAsString();
    controllers.configurationController = std::make_shared<HLNConfigurationController>(
        baseUrl + "ConfigurationControllerEJBService.wsdl", handles.configurationHandle);
    handles.definitionHandle = client.getDefinitionControllerAsString();
    controllers.definitionController = std::make_shared<HLNDefinitionController>(
        baseUrl + "DefinitionControllerEJBService.wsdl", handles.definitionHandle);
    handles.filePlanComponentHandle = client.getFilePlanComponentControllerAsString();
    controllers.filePlanComponentController = std::make_shared<HLNFilePlanComponentController>(
        baseUrl + "FilePlanComponentControllerEJBService.wsdl", handles.filePlanComponentHandle);
    handles.filePlanDesignHandle = client.getFilePlanDesignControllerAsString();
    controllers.filePlanDesignController = std::make_shared<HLNFilePlanDesignController>(
        baseUrl + "FilePlanDesignControllerEJBService.wsdl", handles.filePlanDesignHandle);
    handles.lifeCycleDesignHandle = client.getLifeCycleDesignControllerAsString();
    controllers.lifeCycleDesignController = std::make_shared<HLNLifeCycleDesignController>(
        baseUrl + "LifeCycleDesignControllerEJBService.wsdl", handles.lifeCycleDesignHandle);
    handles.toolsHandle = client.getToolsControllerAsString();
    controllers.toolsController = std::make_shared<HLNToolsController>(
        baseUrl + "ToolsControllerEJBService.wsdl", handles.toolsHandle);
    handles.userHandle = client.getUserControllerAsString();
    controllers.userController = std::make_shared<HLNUserController>(
        baseUrl + "UserControllerEJBService.wsdl", handles.userHandle);
    // Set only after all nine proxies exist, so every member gated by requireLoggedIn can
    // dereference any controller.
    loggedIn = true;
  });
}

// Not wrapped in guarded(), so a failure here is not traced. If the server logout throws, the
// proxies and loggedIn are kept, so the session stays usable. The server call must come before
// releaseProxies because it needs the client-controller proxy.
void HLNinterfaces::logout() {
  requireLoggedIn();
  controllers.clientController->logout();
  releaseProxies();
  loggedIn = false;
}

// The not-logged-in check runs before the server login, so an object already logged in never
// starts a second server session. A failure inside loginWithClientKey is traced twice: once under
// its own name and again here under integrationLogin.
CString HLNinterfaces::integrationLogin(const _bstr_t& user, const _bstr_t& password,
                                        const _bstr_t& database, const _bstr_t& groups,
                                        const _bstr_t& language) {
  return guarded("integrationLogin", [&] {
    requireInitialized();
    requireNotLoggedIn();
    CString key = loginManager->integrationLogin(user, password, database, groups, language);
    loginWithClientKey(key);
    return key;
  });
}

// Same sequence as integrationLogin, with the host id and host password going to the login manager
// instead of a user password.
CString HLNinterfaces::integrationHostLogin(const _bstr_t& userKey, long hostId,
                                            const _bstr_t& hostPassword, const _bstr_t& database,
                                            const _bstr_t& groups, const _bstr_t& language) {
  return guarded("integrationHostLogin", [&] {
    requireInitialized();
    requireNotLoggedIn();
    CString key = loginManager->integrationHostLogin(userKey, hostId, hostPassword, database,
                                                     groups, language);
    loginWithClientKey(key);
    return key;
  });
}

// All six arguments are forwarded unchanged and in order to the login manager, and its key feeds
// loginWithClientKey.
CString HLNinterfaces::integrationHostLoginByName(const _bstr_t& a1, const _bstr_t& a2,
                                                  const _bstr_t& a3, const _bstr_t& a4,
                                                  const _bstr_t& a5, const _bstr_t& a6) {
  return guarded("integrationHostLoginByName", [&] {
    requireInitialized();
    requireNotLoggedIn();
    CString key = loginManager->integrationHostLoginByName(a1, a2, a3, a4, a5, a6);
    loginWithClientKey(key);
    return key;
  });
}

// The three arguments are traced at level 2 before the call, the XML in full, and the longs
// narrowed to int only for the trace format.
long HLNinterfaces::addFilePlanComponent(long definitionId, const _bstr_t& filePlanXml,
                                         long parentFilePlanCompID) {
  return guarded("addFilePlanComponent", [&] {
    requireLoggedIn();
    TaVNOutputTrace(2, kModule, "addFilePlanComponent", "definitionId = %d",
                    static_cast<int>(definitionId));
    TaVNOutputTrace(2, kModule, "addFilePlanComponent", "filePlanXml = %s",
                    static_cast<const char*>(filePlanXml));
    TaVNOutputTrace(2, kModule, "addFilePlanComponent", "parentFilePlanCompID = %d",
                    static_cast<int>(parentFilePlanCompID));
    return controllers.filePlanComponentController->addFilePlanComponent(definitionId, filePlanXml,
                                                             parentFilePlanCompID);
  });
}

// Needs only the login manager, so this works as soon as the object is initialised, before any
// login.
CString HLNinterfaces::getDataSourceList() {
  return guarded("getDataSourceList", [&] {
    requireInitialized();
    return loginManager->getDataSourceList();
  });
}

// Like getDataSourceList, this is answered by the login manager alone.
CString HLNinterfaces::getEngineVersion() {
  return guarded("getEngineVersion", [&] {
    requireInitialized();
    return loginManager->getEngineVersion();
  });
}

// Configuration members forward to the configuration-controller proxy; the login check guarantees
// that pointer is set.
CString HLNinterfaces::getHostList() {
  return guarded("getHostList", [&] {
    requireLoggedIn();
    return controllers.configurationController->getHostList();
  });
}

CString HLNinterfaces::getHostByID(long hostId) {
  return guarded("getHostByID", [&] {
    requireLoggedIn();
    return controllers.configurationController->getHostByID(hostId);
  });
}

CString HLNinterfaces::getEngineConfigValueList() {
  return guarded("getEngineConfigValueList", [&] {
    requireLoggedIn();
    return controllers.configurationController->getEngineConfigValueList();
  });
}

CString HLNinterfaces::getEngineConfigValue(const _bstr_t& key, int scope) {
  return guarded("getEngineConfigValue", [&] {
    requireLoggedIn();
    return controllers.configurationController->getEngineConfigValue(key, scope);
  });
}

// A void member can return the guarded() call because the lambda itself returns void.
void HLNinterfaces::setEngineConfigValue(const _bstr_t& key, int scope, const _bstr_t& value) {
  return guarded("setEngineConfigValue", [&] {
    requireLoggedIn();
    return controllers.configurationController->setEngineConfigValue(key, scope, value);
  });
}

void HLNinterfaces::deleteEngineConfigValue(const _bstr_t& key, int scope) {
  return guarded("deleteEngineConfigValue", [&] {
    requireLoggedIn();
    return controllers.configurationController->deleteEngineConfigValue(key, scope);
  });
}

// The key is taken by non-const reference and handed to the proxy as is.
CString HLNinterfaces::getUserConfigValue(long userId, _bstr_t& key) {
  return guarded("getUserConfigValue", [&] {
    requireLoggedIn();
    return controllers.configurationController->getUserConfigValue(userId, key);
  });
}

CString HLNinterfaces::getNextBarCode() {
  return guarded("getNextBarCode", [&] {
    requireLoggedIn();
    return controllers.configurationController->getNextBarCode();
  });
}

// File-plan component members, down to getFilePlanComponentsWithChangedPermissions, forward to the
// file-plan component controller with the caller's arguments unchanged.
void HLNinterfaces::deleteFilePlanComponent(long id, int flags) {
  return guarded("deleteFilePlanComponent", [&] {
    requireLoggedIn();
    return controllers.filePlanComponentController->deleteFilePlanComponent(id, flags);
  });
}

void HLNinterfaces::addTarget(long id, const _bstr_t& targetXml) {
  return guarded("addTarget", [&] {
    requireLoggedIn();
    return controllers.filePlanComponentController->addTarget(id, targetXml);
  });
}

CString HLNinterfaces::getTargetList(long id, long viewId, int a, int b) {
  return guarded("getTargetList", [&] {
    requireLoggedIn();
    return controllers.filePlanComponentController->getTargetList(id, viewId, a, b);
  });
}

CString HLNinterfaces::getSourceList(long id, long viewId, int a, int b) {
  return guarded("getSourceList", [&] {
    requireLoggedIn();
    return controllers.filePlanComponentController->getSourceList(id, viewId, a, b);
  });
}

CString HLNinterfaces::getFilePlanComponentField(long id, _bstr_t field, bool flag) {
  return guarded("getFilePlanComponentField", [&] {
    requireLoggedIn();
    return controllers.filePlanComponentController->getFilePlanComponentField(id, field, flag);
  });
}

CString HLNinterfaces::getPermissionList(long a, long b, long c) {
  return guarded("getPermissionList", [&] {
    requireLoggedIn();
    return controllers.filePlanComponentController->getPermissionList(a, b, c);
  });
}

// The date travels as the caller's double, with no conversion here.
void HLNinterfaces::supercede(_bstr_t xml, double date) {
  return guarded("supercede", [&] {
    requireLoggedIn();
    return controllers.filePlanComponentController->supercede(xml, date);
  });
}

long HLNinterfaces::getFilePlanComponentPrimaryViewId(long id) {
  return guarded("getFilePlanComponentPrimaryViewId", [&] {
    requireLoggedIn();
    return controllers.filePlanComponentController->getFilePlanComponentPrimaryViewId(id);
  });
}

CString HLNinterfaces::getEffectiveUserPermissionsList(long id) {
  return guarded("getEffectiveUserPermissionsList", [&] {
    requireLoggedIn();
    return controllers.filePlanComponentController->getEffectiveUserPermissionsList(id);
  });
}

CString HLNinterfaces::getFullPathById(long id, long viewId) {
  return guarded("getFullPathById", [&] {
    requireLoggedIn();
    return controllers.filePlanComponentController->getFullPathById(id, viewId);
  });
}

CString HLNinterfaces::getFilePlanComponentById(long id) {
  return guarded("getFilePlanComponentById", [&] {
    requireLoggedIn();
    return controllers.filePlanComponentController->getFilePlanComponentById(id);
  });
}

CString HLNinterfaces::getFilePlanComponentStructure(long id) {
  return guarded("getFilePlanComponentStructure", [&] {
    requireLoggedIn();
    return controllers.filePlanComponentController->getFilePlanComponentStructure(id);
  });
}

CString HLNinterfaces::getAutoClassifyString(_bstr_t& a, _bstr_t& b) {
  return guarded("getAutoClassifyString", [&] {
    requireLoggedIn();
    return controllers.filePlanComponentController->getAutoClassifyString(a, b);
  });
}

CString HLNinterfaces::getFilePlanComponentsWithChangedPermissions(long id, int a, int b) {
  return guarded("getFilePlanComponentsWithChangedPermissions", [&] {
    requireLoggedIn();
    return controllers.filePlanComponentController->getFilePlanComponentsWithChangedPermissions(
        id, a, b);
  });
}

// Relationship and file-plan view members use the file-plan design controller.
CString HLNinterfaces::getRelationshipDefinitionList() {
  return guarded("getRelationshipDefinitionList", [&] {
    requireLoggedIn();
    return controllers.filePlanDesignController->getRelationshipDefinitionList();
  });
}

CString HLNinterfaces::getRelationshipDefinitionListByFPViewID(long viewId) {
  return guarded("getRelationshipDefinitionListByFPViewID", [&] {
    requireLoggedIn();
    return controllers.filePlanDesignController->getRelationshipDefinitionListByFPViewID(viewId);
  });
}

CString HLNinterfaces::getFilePlanViewList(bool flag) {
  return guarded("getFilePlanViewList", [&] {
    requireLoggedIn();
    return controllers.filePlanDesignController->getFilePlanViewList(flag);
  });
}

CString HLNinterfaces::getFilePlanViewByID(long viewId) {
  return guarded("getFilePlanViewByID", [&] {
    requireLoggedIn();
    return controllers.filePlanDesignController->getFilePlanViewByID(viewId);
  });
}

// Audit entries go through the tools controller, the only member here that uses it.
void HLNinterfaces::addAuditEntry(long a, long b, const _bstr_t& text) {
  return guarded("addAuditEntry", [&] {
    requireLoggedIn();
    return controllers.toolsController->addAuditEntry(a, b, text);
  });
}

// Both user members query the user-controller proxy created at login.
long HLNinterfaces::getUserActionMask() {
  return guarded("getUserActionMask", [&] {
    requireLoggedIn();
    return controllers.userController->getUserActionMask();
  });
}

long HLNinterfaces::getuserid() {
  return guarded("getuserid", [&] {
    requireLoggedIn();
    return controllers.userController->getuserid();
  });
}

// Disposal and life-cycle lists come from the life-cycle design controller.
CString HLNinterfaces::getDisposalAuthorityList() {
  return guarded("getDisposalAuthorityList", [&] {
    requireLoggedIn();
    return controllers.lifeCycleDesignController->getDisposalAuthorityList();
  });
}

CString HLNinterfaces::getLifeCycleManagementCodeList(int a, int b) {
  return guarded("getLifeCycleManagementCodeList", [&] {
    requireLoggedIn();
    return controllers.lifeCycleDesignController->getLifeCycleManagementCodeList(a, b);
  });
}

CString HLNinterfaces::getLifeCyclePhaseDefinitionList(int a, int b) {
  return guarded("getLifeCyclePhaseDefinitionList", [&] {
    requireLoggedIn();
    return controllers.lifeCycleDesignController->getLifeCyclePhaseDefinitionList(a, b);
  });
}

// Pick-list, profile, default and image members use the component-design controller.
CString HLNinterfaces::getPickListEntryListForUser(long a, long b) {
  return guarded("getPickListEntryListForUser", [&] {
    requireLoggedIn();
    return controllers.componentDesignController->getPickListEntryListForUser(a, b);
  });
}

CString HLNinterfaces::getPickListEntryList(long a, int b, int c) {
  return guarded("getPickListEntryList", [&] {
    requireLoggedIn();
    return controllers.componentDesignController->getPickListEntryList(a, b, c);
  });
}

CString HLNinterfaces::getProfileListForUserGroup(long a, long b) {
  return guarded("getProfileListForUserGroup", [&] {
    requireLoggedIn();
    return controllers.componentDesignController->getProfileListForUserGroup(a, b);
  });
}

CString HLNinterfaces::getDefaultListForUserGroup(long a, long b) {
  return guarded("getDefaultListForUserGroup", [&] {
    requireLoggedIn();
    return controllers.componentDesignController->getDefaultListForUserGroup(a, b);
  });
}

CString HLNinterfaces::getDefaultImageById(long id) {
  return guarded("getDefaultImageById", [&] {
    requireLoggedIn();
    return controllers.componentDesignController->getDefaultImageById(id);
  });
}

CString HLNinterfaces::getProfileImageById(long id) {
  return guarded("getProfileImageById", [&] {
    requireLoggedIn();
    return controllers.componentDesignController->getProfileImageById(id);
  });
}

// Definition members use the definition controller; together with logout, every one of the nine
// proxies built at login is used by some member here.
CString HLNinterfaces::getComponentDefinitionList() {
  return guarded("getComponentDefinitionList", [&] {
    requireLoggedIn();
    return controllers.definitionController->getComponentDefinitionList();
  });
}

CString HLNinterfaces::getComponentDefinitionById(long id) {
  return guarded("getComponentDefinitionById", [&] {
    requireLoggedIn();
    return controllers.definitionController->getComponentDefinitionById(id);
  });
}
