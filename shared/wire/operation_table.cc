/*
 * Keeps the fixed list of SOAP operations, each tied to its controller with its argument types in
 * wire order and its result type. operationTable() builds it once into a function-local static.
 * findOperation() scans that table for an exact match on both controller and operation name and
 * returns a pointer into it, which stays valid for the process. xsdType() maps argument and result
 * kinds to XML Schema type names, and argElementName() names arguments by position.
 * controllerNames() gives the order in which the table's rows are grouped.
 */
#include "shared/wire/operation_table.h"

namespace hollin_wire {
namespace {

// Short aliases keep each row on one line: S, I, L, B and D for argument types, and RS, RL and RN
// for the result.
constexpr ArgType S = ArgType::kString;
constexpr ArgType I = ArgType::kInt;
constexpr ArgType L = ArgType::kLong;
constexpr ArgType B = ArgType::kBool;
constexpr ArgType D = ArgType::kDate;
constexpr ResultType RS = ResultType::kString;
constexpr ResultType RL = ResultType::kLong;
constexpr ResultType RN = ResultType::kNone;

// Rows must stay grouped by controller in controllerNames() order, with each name unique within
// its controller; the table test checks both, and that each controller has a row. The args
// vector's order is the wire order, so its first entry becomes arg0.
std::vector<Operation> buildTable() {
  return {
      {"LoginManager", "getDataSourceList", {}, RS},
      {"LoginManager", "getEngineVersion", {}, RS},
      {"LoginManager", "integrationLogin", {S, S, S, S, S}, RS},
      {"LoginManager", "integrationHostLogin", {S, L, S, S, S, S}, RS},
      {"LoginManager", "integrationHostLoginByName", {S, S, S, S, S, S}, RS},

      {"ClientController", "getConfigurationControllerAsString", {}, RS},
      {"ClientController", "getComponentDesignControllerAsString", {}, RS},
      {"ClientController", "getDefinitionControllerAsString", {}, RS},
      {"ClientController", "getFilePlanComponentControllerAsString", {}, RS},
      {"ClientController", "getFilePlanDesignControllerAsString", {}, RS},
      {"ClientController", "getLifeCycleDesignControllerAsString", {}, RS},
      {"ClientController", "getToolsControllerAsString", {}, RS},
      {"ClientController", "getUserControllerAsString", {}, RS},
      {"ClientController", "logout", {}, RN},

      {"ComponentDesignController", "getPickListEntryListForUser", {L, L}, RS},
      {"ComponentDesignController", "getPickListEntryList", {L, I, I}, RS},
      {"ComponentDesignController", "getProfileListForUserGroup", {L, L}, RS},
      {"ComponentDesignController", "getDefaultListForUserGroup", {L, L}, RS},
      {"ComponentDesignController", "getDefaultImageById", {L}, RS},
      {"ComponentDesignController", "getProfileImageById", {L}, RS},

      {"ConfigurationController", "getHostList", {}, RS},
      {"ConfigurationController", "getHostByID", {L}, RS},
      {"ConfigurationController", "getEngineConfigValueList", {}, RS},
      {"ConfigurationController", "getEngineConfigValue", {S, I}, RS},
      {"ConfigurationController", "setEngineConfigValue", {S, I, S}, RN},
      {"ConfigurationController", "deleteEngineConfigValue", {S, I}, RN},
      {"ConfigurationController", "getUserConfigValue", {L, S}, RS},
      {"ConfigurationController", "getNextBarCode", {}, RS},

      {"DefinitionController", "getComponentDefinitionList", {}, RS},
      {"DefinitionController", "getComponentDefinitionById", {L}, RS},

      {"FilePlanComponentController", "addFilePlanComponent", {L, S, L}, RL},
      {"FilePlanComponentController", "deleteFilePlanComponent", {L, I}, RN},
      {"FilePlanComponentController", "addTarget", {L, S}, RN},
      {"FilePlanComponentController", "getTargetList", {L, L, I, I}, RS},
      {"FilePlanComponentController", "getSourceList", {L, L, I, I}, RS},
      {"FilePlanComponentController", "getFilePlanComponentField", {L, S, B}, RS},
      {"FilePlanComponentController", "getPermissionList", {L, L, L}, RS},
      {"FilePlanComponentController", "supercede", {S, D}, RN},
      {"FilePlanComponentController", "getFilePlanComponentPrimaryViewId", {L}, RL},
      {"FilePlanComponentController", "getEffectiveUserPermissionsList", {L}, RS},
      {"FilePlanComponentController", "getFullPathById", {L, L}, RS},
      {"FilePlanComponentController", "getFilePlanComponentById", {L}, RS},
      {"FilePlanComponentController", "getFilePlanComponentStructure", {L}, RS},
      {"FilePlanComponentController", "getAutoClassifyString", {S, S}, RS},
      {"FilePlanComponentController", "getFilePlanComponentsWithChangedPermissions", {L, I, I}, RS},

      {"FilePlanDesignController", "getRelationshipDefinitionList", {}, RS},
      {"FilePlanDesignController", "getRelationshipDefinitionListByFPViewID", {L}, RS},
      {"FilePlanDesignController", "getFilePlanViewList", {B}, RS},
      {"FilePlanDesignController", "getFilePlanViewByID", {L}, RS},

      {"LifeCycleDesignController", "getDisposalAuthorityList", {}, RS},
      {"LifeCycleDesignController", "getLifeCycleManagementCodeList", {I, I}, RS},
      {"LifeCycleDesignController", "getLifeCyclePhaseDefinitionList", {I, I}, RS},

      {"ToolsController", "addAuditEntry", {L, L, S}, RN},
      // The server's addition: reads the audit trail back.
      {"ToolsController", "getAuditEntryList", {L}, RS},

      {"UserController", "getUserActionMask", {}, RL},
      {"UserController", "getuserid", {}, RL},
  };
}

}  // namespace

// Each ArgType has a case; the return after the switch covers only a value outside the
// enumerators.
const char* xsdType(ArgType type) {
  switch (type) {
    case ArgType::kString: return "xsd:string";
    case ArgType::kInt: return "xsd:int";
    case ArgType::kLong: return "xsd:long";
    case ArgType::kBool: return "xsd:boolean";
    case ArgType::kDate: return "xsd:dateTime";
  }
  return "xsd:string";
}

const char* xsdType(ResultType type) {
  // Only kLong maps to xsd:long; kNone and kString both give xsd:string.
  return type == ResultType::kLong ? "xsd:long" : "xsd:string";
}

// Index 1 gives "arg1", e.g. the second (long) parameter of integrationHostLogin.
std::string argElementName(size_t index) { return "arg" + std::to_string(index); }

const std::vector<std::string>& controllerNames() {
  // Built on first call and shared afterwards, with thread-safe initialisation guaranteed by C++.
  // The order must match the grouping of rows in buildTable().
  static const std::vector<std::string> names = {
      "LoginManager",          "ClientController",         "ComponentDesignController",
      "ConfigurationController", "DefinitionController",   "FilePlanComponentController",
      "FilePlanDesignController", "LifeCycleDesignController", "ToolsController",
      "UserController"};
  return names;
}

const std::vector<Operation>& operationTable() {
  // buildTable() runs once and later calls return the same vector, so Operation pointers handed
  // out stay valid.
  static const std::vector<Operation> table = buildTable();
  return table;
}

const Operation* findOperation(const std::string& controller, const std::string& name) {
  // A linear scan with exact, case-sensitive comparison of both strings; a name under the wrong
  // controller gives nullptr.
  for (const Operation& op : operationTable()) {
    if (controller == op.controller && name == op.name) return &op;
  }
  return nullptr;
}

}  // namespace hollin_wire
