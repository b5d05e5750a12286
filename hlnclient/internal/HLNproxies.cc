/*
 * Implements the ten controller proxies as thin forwarders over HLNSoapProxy. Each constructor
 * hands the base its not-ready text and then makes the proxy ready: the login manager creates a
 * plain client, and every other controller goes through createWithHeader. A constructor that
 * returns therefore leaves a ready proxy, and one that fails throws the failing step's message
 * text. Each operation method names its SOAP operation and lists its arguments in operation order
 * with their wire types. The base then reverses them into dispatch order, invokes the operation
 * and converts the result with callString, callLong or callVoid.
 */
#include "hlnclient/internal/HLNproxies.h"

// Only steps 1-4 run here, with no header handler, and then step 6. If createClient throws,
// setReady is never reached and the text leaves the constructor, so no half-made login manager is
// ever returned to a caller.
HLNLoginManager::HLNLoginManager(const CString& wsdlUrl) : HLNSoapProxy("HLNLoginManager has not been initialized") {
  createClient(wsdlUrl);
  setReady();
}

CString HLNLoginManager::getDataSourceList() {
  // With an empty argument list the descriptor's count is 0 and no arguments are passed. The
  // reply's text comes back as is; a numeric reply comes back as its decimal text; any other reply
  // gives an empty CString.
  return callString("getDataSourceList");
}

CString HLNLoginManager::getEngineVersion() {
  return callString("getEngineVersion");
}

// Each Str borrows the caller's BSTR. The call completes before this method returns, so the
// referenced _bstr_t values outlive it. An empty _bstr_t goes over the wire as a null BSTR.
CString HLNLoginManager::integrationLogin(const _bstr_t& a1, const _bstr_t& a2, const _bstr_t& a3, const _bstr_t& a4, const _bstr_t& a5) {
  return callString("integrationLogin", {HLNArg::Str(a1), HLNArg::Str(a2), HLNArg::Str(a3), HLNArg::Str(a4), HLNArg::Str(a5)});
}

// a2 is the only non-string argument and goes as VT_I4. The braced list is built before callString
// runs, so an overflow text from HLNArg::Long is thrown even before the ready check.
CString HLNLoginManager::integrationHostLogin(const _bstr_t& a1, long a2, const _bstr_t& a3, const _bstr_t& a4, const _bstr_t& a5, const _bstr_t& a6) {
  return callString("integrationHostLogin", {HLNArg::Str(a1), HLNArg::Long(a2), HLNArg::Str(a3), HLNArg::Str(a4), HLNArg::Str(a5), HLNArg::Str(a6)});
}

CString HLNLoginManager::integrationHostLoginByName(const _bstr_t& a1, const _bstr_t& a2, const _bstr_t& a3, const _bstr_t& a4, const _bstr_t& a5, const _bstr_t& a6) {
  return callString("integrationHostLoginByName", {HLNArg::Str(a1), HLNArg::Str(a2), HLNArg::Str(a3), HLNArg::Str(a4), HLNArg::Str(a5), HLNArg::Str(a6)});
}

HLNClientController::HLNClientController(const CString& wsdlUrl, const CString& headerText)
    : HLNSoapProxy("HLNClientController has not been initialized") {
  // On failure, createWithHeader has already released the client and handler it created, and the
  // text propagates out of this constructor.
  createWithHeader(wsdlUrl, headerText);
}

CString HLNClientController::getConfigurationControllerAsString() {
  // The eight getters below differ only in their operation name. A reply that is neither a string
  // nor a number yields an empty string, not a thrown text.
  return callString("getConfigurationControllerAsString");
}

CString HLNClientController::getComponentDesignControllerAsString() {
  return callString("getComponentDesignControllerAsString");
}

CString HLNClientController::getDefinitionControllerAsString() {
  return callString("getDefinitionControllerAsString");
}

CString HLNClientController::getFilePlanComponentControllerAsString() {
  return callString("getFilePlanComponentControllerAsString");
}

CString HLNClientController::getFilePlanDesignControllerAsString() {
  return callString("getFilePlanDesignControllerAsString");
}

CString HLNClientController::getLifeCycleDesignControllerAsString() {
  return callString("getLifeCycleDesignControllerAsString");
}

CString HLNClientController::getToolsControllerAsString() {
  return callString("getToolsControllerAsString");
}

CString HLNClientController::getUserControllerAsString() {
  return callString("getUserControllerAsString");
}

void HLNClientController::logout() {
  // No result is taken. Failures and SOAP faults still throw the proxy's message texts.
  callVoid("logout");
}

HLNComponentDesignController::HLNComponentDesignController(const CString& wsdlUrl, const CString& headerText)
    : HLNSoapProxy("HLNComponentDesignController has not been initialized") {
  createWithHeader(wsdlUrl, headerText);
}

CString HLNComponentDesignController::getPickListEntryListForUser(long a1, long a2) {
  // Both ids go as VT_I4. Keep each HLNArg kind matched to the operation, because VT_I4 and VT_INT
  // travel as distinct wire types.
  return callString("getPickListEntryListForUser", {HLNArg::Long(a1), HLNArg::Long(a2)});
}

CString HLNComponentDesignController::getPickListEntryList(long a1, int a2, int a3) {
  // a1 goes as VT_I4, while a2 and a3 go as VT_INT. Swapping Long for Int changes what the server
  // receives.
  return callString("getPickListEntryList", {HLNArg::Long(a1), HLNArg::Int(a2), HLNArg::Int(a3)});
}

CString HLNComponentDesignController::getProfileListForUserGroup(long a1, long a2) {
  return callString("getProfileListForUserGroup", {HLNArg::Long(a1), HLNArg::Long(a2)});
}

CString HLNComponentDesignController::getDefaultListForUserGroup(long a1, long a2) {
  return callString("getDefaultListForUserGroup", {HLNArg::Long(a1), HLNArg::Long(a2)});
}

CString HLNComponentDesignController::getDefaultImageById(long a1) {
  return callString("getDefaultImageById", {HLNArg::Long(a1)});
}

CString HLNComponentDesignController::getProfileImageById(long a1) {
  return callString("getProfileImageById", {HLNArg::Long(a1)});
}

HLNConfigurationController::HLNConfigurationController(const CString& wsdlUrl, const CString& headerText)
    : HLNSoapProxy("HLNConfigurationController has not been initialized") {
  createWithHeader(wsdlUrl, headerText);
}

CString HLNConfigurationController::getHostList() {
  return callString("getHostList");
}

CString HLNConfigurationController::getHostByID(long a1) {
  return callString("getHostByID", {HLNArg::Long(a1)});
}

CString HLNConfigurationController::getEngineConfigValueList() {
  return callString("getEngineConfigValueList");
}

CString HLNConfigurationController::getEngineConfigValue(const _bstr_t& a1, int a2) {
  // The descriptor reverses the list, so args[0] holds the VT_INT a2 and args[1] holds the string
  // a1.
  return callString("getEngineConfigValue", {HLNArg::Str(a1), HLNArg::Int(a2)});
}

void HLNConfigurationController::setEngineConfigValue(const _bstr_t& a1, int a2, const _bstr_t& a3) {
  // Traced: args[0] is a3 (VT_BSTR), args[1] is a2 (VT_INT) and args[2] is a1 (VT_BSTR), the last
  // argument coming first.
  callVoid("setEngineConfigValue", {HLNArg::Str(a1), HLNArg::Int(a2), HLNArg::Str(a3)});
}

void HLNConfigurationController::deleteEngineConfigValue(const _bstr_t& a1, int a2) {
  callVoid("deleteEngineConfigValue", {HLNArg::Str(a1), HLNArg::Int(a2)});
}

CString HLNConfigurationController::getUserConfigValue(long a1, _bstr_t& a2) {
  // Str takes its argument as const, so this method does not change a2 even though the reference
  // is non-const.
  return callString("getUserConfigValue", {HLNArg::Long(a1), HLNArg::Str(a2)});
}

CString HLNConfigurationController::getNextBarCode() {
  return callString("getNextBarCode");
}

HLNDefinitionController::HLNDefinitionController(const CString& wsdlUrl, const CString& headerText)
    : HLNSoapProxy("HLNDefinitionController has not been initialized") {
  createWithHeader(wsdlUrl, headerText);
}

CString HLNDefinitionController::getComponentDefinitionList() {
  return callString("getComponentDefinitionList");
}

CString HLNDefinitionController::getComponentDefinitionById(long a1) {
  return callString("getComponentDefinitionById", {HLNArg::Long(a1)});
}

HLNFilePlanComponentController::HLNFilePlanComponentController(const CString& wsdlUrl, const CString& headerText)
    : HLNSoapProxy("HLNFilePlanComponentController has not been initialized") {
  createWithHeader(wsdlUrl, headerText);
}

long HLNFilePlanComponentController::addFilePlanComponent(long definitionId, const _bstr_t& filePlanXml, long parentFilePlanCompID) {
  // callLong returns 0 when the reply holds no number that variantToInteger can read, so a 0
  // result cannot be told apart from a server-sent 0.
  return callLong("addFilePlanComponent", {HLNArg::Long(definitionId), HLNArg::Str(filePlanXml), HLNArg::Long(parentFilePlanCompID)});
}

void HLNFilePlanComponentController::deleteFilePlanComponent(long a1, int a2) {
  callVoid("deleteFilePlanComponent", {HLNArg::Long(a1), HLNArg::Int(a2)});
}

void HLNFilePlanComponentController::addTarget(long a1, const _bstr_t& a2) {
  callVoid("addTarget", {HLNArg::Long(a1), HLNArg::Str(a2)});
}

CString HLNFilePlanComponentController::getTargetList(long a1, long a2, int a3, int a4) {
  return callString("getTargetList", {HLNArg::Long(a1), HLNArg::Long(a2), HLNArg::Int(a3), HLNArg::Int(a4)});
}

CString HLNFilePlanComponentController::getSourceList(long a1, long a2, int a3, int a4) {
  return callString("getSourceList", {HLNArg::Long(a1), HLNArg::Long(a2), HLNArg::Int(a3), HLNArg::Int(a4)});
}

CString HLNFilePlanComponentController::getFilePlanComponentField(long a1, _bstr_t a2, bool a3) {
  // a2 is a copy that lives for the whole method, so the BSTR it lends outlives the call. a3 goes
  // as VT_BOOL, carrying VARIANT_TRUE or VARIANT_FALSE.
  return callString("getFilePlanComponentField", {HLNArg::Long(a1), HLNArg::Str(a2), HLNArg::Bool(a3)});
}

CString HLNFilePlanComponentController::getPermissionList(long a1, long a2, long a3) {
  return callString("getPermissionList", {HLNArg::Long(a1), HLNArg::Long(a2), HLNArg::Long(a3)});
}

void HLNFilePlanComponentController::supercede(_bstr_t a1, double a2) {
  // a2 is sent as VT_DATE with its value unchanged, so it must already be in that type's day-count
  // form.
  callVoid("supercede", {HLNArg::Str(a1), HLNArg::Date(a2)});
}

long HLNFilePlanComponentController::getFilePlanComponentPrimaryViewId(long a1) {
  // The result is 0 when the reply carries no readable number.
  return callLong("getFilePlanComponentPrimaryViewId", {HLNArg::Long(a1)});
}

CString HLNFilePlanComponentController::getEffectiveUserPermissionsList(long a1) {
  return callString("getEffectiveUserPermissionsList", {HLNArg::Long(a1)});
}

CString HLNFilePlanComponentController::getFullPathById(long a1, long a2) {
  return callString("getFullPathById", {HLNArg::Long(a1), HLNArg::Long(a2)});
}

CString HLNFilePlanComponentController::getFilePlanComponentById(long a1) {
  return callString("getFilePlanComponentById", {HLNArg::Long(a1)});
}

CString HLNFilePlanComponentController::getFilePlanComponentStructure(long a1) {
  return callString("getFilePlanComponentStructure", {HLNArg::Long(a1)});
}

CString HLNFilePlanComponentController::getAutoClassifyString(_bstr_t& a1, _bstr_t& a2) {
  // Both strings are only borrowed for the call. Str reads them through a const reference.
  return callString("getAutoClassifyString", {HLNArg::Str(a1), HLNArg::Str(a2)});
}

CString HLNFilePlanComponentController::getFilePlanComponentsWithChangedPermissions(long a1, int a2, int a3) {
  return callString("getFilePlanComponentsWithChangedPermissions", {HLNArg::Long(a1), HLNArg::Int(a2), HLNArg::Int(a3)});
}

HLNFilePlanDesignController::HLNFilePlanDesignController(const CString& wsdlUrl, const CString& headerText)
    : HLNSoapProxy("HLNFilePlanDesignController has not been initialized") {
  createWithHeader(wsdlUrl, headerText);
}

CString HLNFilePlanDesignController::getRelationshipDefinitionList() {
  return callString("getRelationshipDefinitionList");
}

CString HLNFilePlanDesignController::getRelationshipDefinitionListByFPViewID(long a1) {
  return callString("getRelationshipDefinitionListByFPViewID", {HLNArg::Long(a1)});
}

CString HLNFilePlanDesignController::getFilePlanViewList(bool a1) {
  // a1 becomes VARIANT_TRUE or VARIANT_FALSE, not 1 or 0.
  return callString("getFilePlanViewList", {HLNArg::Bool(a1)});
}

CString HLNFilePlanDesignController::getFilePlanViewByID(long a1) {
  return callString("getFilePlanViewByID", {HLNArg::Long(a1)});
}

HLNLifeCycleDesignController::HLNLifeCycleDesignController(const CString& wsdlUrl, const CString& headerText)
    : HLNSoapProxy("HLNLifeCycleDesignController has not been initialized") {
  createWithHeader(wsdlUrl, headerText);
}

CString HLNLifeCycleDesignController::getDisposalAuthorityList() {
  return callString("getDisposalAuthorityList");
}

CString HLNLifeCycleDesignController::getLifeCycleManagementCodeList(int a1, int a2) {
  // Both arguments go as VT_INT, with no VT_I4 in this call.
  return callString("getLifeCycleManagementCodeList", {HLNArg::Int(a1), HLNArg::Int(a2)});
}

CString HLNLifeCycleDesignController::getLifeCyclePhaseDefinitionList(int a1, int a2) {
  return callString("getLifeCyclePhaseDefinitionList", {HLNArg::Int(a1), HLNArg::Int(a2)});
}

HLNToolsController::HLNToolsController(const CString& wsdlUrl, const CString& headerText)
    : HLNSoapProxy("HLNToolsController has not been initialized") {
  createWithHeader(wsdlUrl, headerText);
}

void HLNToolsController::addAuditEntry(long a1, long a2, const _bstr_t& a3) {
  // The two ids go as VT_I4 and the text as VT_BSTR. Nothing is returned, so success is known only
  // by the absence of a thrown text.
  callVoid("addAuditEntry", {HLNArg::Long(a1), HLNArg::Long(a2), HLNArg::Str(a3)});
}

HLNUserController::HLNUserController(const CString& wsdlUrl, const CString& headerText)
    : HLNSoapProxy("HLNUserController has not been initialized") {
  createWithHeader(wsdlUrl, headerText);
}

long HLNUserController::getUserActionMask() {
  // The result is 0 whenever the reply has no number that variantToInteger can read.
  return callLong("getUserActionMask");
}

long HLNUserController::getuserid() {
  return callLong("getuserid");
}
