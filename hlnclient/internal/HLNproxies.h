/*
 * Declares each controller proxy as a public HLNSoapProxy subclass that adds only a constructor
 * and its operation methods. Copying is deleted by the base, and the ready check and release on
 * destruction come from it too. Each return type follows the conversion its operation uses:
 * CString for callString, long for callLong and void for callVoid.
 */
#pragma once
// The ten controller proxies: one method per SOAP operation of their
// controller, each doing exactly HLNSoapProxy's call (arguments in the
// operation's order and wire types). Constructors throw a message text when
// the proxy cannot be made ready; every proxy but the login manager carries
// a header handler with the text it is constructed with.

#include "hlnclient/internal/HLNSoapProxy.h"

// Controller described by "LoginManagerEJBService.wsdl".
class HLNLoginManager : public HLNSoapProxy {
 public:
  // Takes a single argument and no header text: this proxy never attaches a header handler.
  explicit HLNLoginManager(const CString& wsdlUrl);
  CString getDataSourceList();
  CString getEngineVersion();
  // Parameters keep the operation's order, so a1 is the first argument the server receives.
  CString integrationLogin(const _bstr_t& a1, const _bstr_t& a2, const _bstr_t& a3, const _bstr_t& a4, const _bstr_t& a5);
  CString integrationHostLogin(const _bstr_t& a1, long a2, const _bstr_t& a3, const _bstr_t& a4, const _bstr_t& a5, const _bstr_t& a6);
  CString integrationHostLoginByName(const _bstr_t& a1, const _bstr_t& a2, const _bstr_t& a3, const _bstr_t& a4, const _bstr_t& a5, const _bstr_t& a6);
};

// Controller described by "ClientControllerEJBService.wsdl".
class HLNClientController : public HLNSoapProxy {
 public:
  // headerText is handed to the header handler that step 5 creates and attaches.
  HLNClientController(const CString& wsdlUrl, const CString& headerText);
  CString getConfigurationControllerAsString();
  CString getComponentDesignControllerAsString();
  CString getDefinitionControllerAsString();
  CString getFilePlanComponentControllerAsString();
  CString getFilePlanDesignControllerAsString();
  CString getLifeCycleDesignControllerAsString();
  CString getToolsControllerAsString();
  CString getUserControllerAsString();
  void logout();
};

// Controller described by "ComponentDesignControllerEJBService.wsdl".
class HLNComponentDesignController : public HLNSoapProxy {
 public:
  HLNComponentDesignController(const CString& wsdlUrl, const CString& headerText);
  // Both ids are long and travel as VT_I4.
  CString getPickListEntryListForUser(long a1, long a2);
  // The int parameters travel as VT_INT and the long as VT_I4, so changing a parameter type
  // changes its wire type.
  CString getPickListEntryList(long a1, int a2, int a3);
  CString getProfileListForUserGroup(long a1, long a2);
  CString getDefaultListForUserGroup(long a1, long a2);
  CString getDefaultImageById(long a1);
  CString getProfileImageById(long a1);
};

// Controller described by "ConfigurationControllerEJBService.wsdl".
class HLNConfigurationController : public HLNSoapProxy {
 public:
  HLNConfigurationController(const CString& wsdlUrl, const CString& headerText);
  CString getHostList();
  CString getHostByID(long a1);
  CString getEngineConfigValueList();
  CString getEngineConfigValue(const _bstr_t& a1, int a2);
  // Returns nothing; any failure or fault arrives as a thrown message text.
  void setEngineConfigValue(const _bstr_t& a1, int a2, const _bstr_t& a3);
  void deleteEngineConfigValue(const _bstr_t& a1, int a2);
  // The non-const reference means a temporary or a const _bstr_t cannot be passed here.
  CString getUserConfigValue(long a1, _bstr_t& a2);
  CString getNextBarCode();
};

// Controller described by "DefinitionControllerEJBService.wsdl".
class HLNDefinitionController : public HLNSoapProxy {
 public:
  HLNDefinitionController(const CString& wsdlUrl, const CString& headerText);
  CString getComponentDefinitionList();
  CString getComponentDefinitionById(long a1);
};

// Controller described by "FilePlanComponentControllerEJBService.wsdl".
class HLNFilePlanComponentController : public HLNSoapProxy {
 public:
  HLNFilePlanComponentController(const CString& wsdlUrl, const CString& headerText);
  // Returns the number read from the reply, or 0 when it holds none.
  long addFilePlanComponent(long definitionId, const _bstr_t& filePlanXml, long parentFilePlanCompID);
  void deleteFilePlanComponent(long a1, int a2);
  void addTarget(long a1, const _bstr_t& a2);
  CString getTargetList(long a1, long a2, int a3, int a4);
  CString getSourceList(long a1, long a2, int a3, int a4);
  // a2 is taken by value, so temporaries are accepted and the copy lives through the call.
  CString getFilePlanComponentField(long a1, _bstr_t a2, bool a3);
  CString getPermissionList(long a1, long a2, long a3);
  // a2 is sent unchanged as a VT_DATE value.
  void supercede(_bstr_t a1, double a2);
  long getFilePlanComponentPrimaryViewId(long a1);
  CString getEffectiveUserPermissionsList(long a1);
  CString getFullPathById(long a1, long a2);
  CString getFilePlanComponentById(long a1);
  CString getFilePlanComponentStructure(long a1);
  // Both non-const references reject temporaries and const _bstr_t values.
  CString getAutoClassifyString(_bstr_t& a1, _bstr_t& a2);
  CString getFilePlanComponentsWithChangedPermissions(long a1, int a2, int a3);
};

// Controller described by "FilePlanDesignControllerEJBService.wsdl".
class HLNFilePlanDesignController : public HLNSoapProxy {
 public:
  HLNFilePlanDesignController(const CString& wsdlUrl, const CString& headerText);
  CString getRelationshipDefinitionList();
  CString getRelationshipDefinitionListByFPViewID(long a1);
  // a1 is sent as VT_BOOL.
  CString getFilePlanViewList(bool a1);
  CString getFilePlanViewByID(long a1);
};

// Controller described by "LifeCycleDesignControllerEJBService.wsdl".
class HLNLifeCycleDesignController : public HLNSoapProxy {
 public:
  HLNLifeCycleDesignController(const CString& wsdlUrl, const CString& headerText);
  CString getDisposalAuthorityList();
  CString getLifeCycleManagementCodeList(int a1, int a2);
  CString getLifeCyclePhaseDefinitionList(int a1, int a2);
};

// Controller described by "ToolsControllerEJBService.wsdl".
class HLNToolsController : public HLNSoapProxy {
 public:
  HLNToolsController(const CString& wsdlUrl, const CString& headerText);
  void addAuditEntry(long a1, long a2, const _bstr_t& a3);
};

// Controller described by "UserControllerEJBService.wsdl".
class HLNUserController : public HLNSoapProxy {
 public:
  HLNUserController(const CString& wsdlUrl, const CString& headerText);
  // Returns 0 when the reply holds no readable number.
  long getUserActionMask();
  long getuserid();
};
