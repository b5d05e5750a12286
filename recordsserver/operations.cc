/*
 * Binds every row of the shared operation table to the server function that implements it.
 * kBindings lists controller, operation name and handler triples. bindAll resolves each triple
 * with findOperation and stores the handler at that row's index, in a vector parallel to
 * operationTable(). It throws std::logic_error when a triple names no row, a row is bound twice,
 * or a row is left without a handler. handlerFor builds that vector once in a function-local
 * static and maps an Operation reference back to its index by pointer distance, so it accepts only
 * references into operationTable() itself.
 */
#include "recordsserver/operations.h"

#include <stdexcept>
#include <vector>

#include "recordsserver/handlers.h"

namespace hollin {
namespace {

// One binding entry. controller and name must resolve through findOperation to a row of the shared
// table.
struct Binding {
  const char* controller;
  const char* name;
  OperationHandler handler;
};

// The order of entries here is free, because bindAll places each handler at the row its names
// resolve to, not at its position in this array. Every operation added to the shared table needs
// an entry here, or the first handlerFor call throws.
const Binding kBindings[] = {
      {"LoginManager", "getDataSourceList", getDataSourceList},
      {"LoginManager", "getEngineVersion", getEngineVersion},
      {"LoginManager", "integrationLogin", integrationLogin},
      {"LoginManager", "integrationHostLogin", integrationHostLogin},
      {"LoginManager", "integrationHostLoginByName", integrationHostLoginByName},
      {"ClientController", "getConfigurationControllerAsString", getConfigurationControllerAsString},
      {"ClientController", "getComponentDesignControllerAsString", getComponentDesignControllerAsString},
      {"ClientController", "getDefinitionControllerAsString", getDefinitionControllerAsString},
      {"ClientController", "getFilePlanComponentControllerAsString", getFilePlanComponentControllerAsString},
      {"ClientController", "getFilePlanDesignControllerAsString", getFilePlanDesignControllerAsString},
      {"ClientController", "getLifeCycleDesignControllerAsString", getLifeCycleDesignControllerAsString},
      {"ClientController", "getToolsControllerAsString", getToolsControllerAsString},
      {"ClientController", "getUserControllerAsString", getUserControllerAsString},
      {"ClientController", "logout", logout},
      {"ConfigurationController", "getHostList", getHostList},
      {"ConfigurationController", "getHostByID", getHostByID},
      {"ConfigurationController", "getEngineConfigValueList", getEngineConfigValueList},
      {"ConfigurationController", "getEngineConfigValue", getEngineConfigValue},
      {"ConfigurationController", "setEngineConfigValue", setEngineConfigValue},
      {"ConfigurationController", "deleteEngineConfigValue", deleteEngineConfigValue},
      {"ConfigurationController", "getUserConfigValue", getUserConfigValue},
      {"ConfigurationController", "getNextBarCode", getNextBarCode},
      {"DefinitionController", "getComponentDefinitionList", getComponentDefinitionList},
      {"DefinitionController", "getComponentDefinitionById", getComponentDefinitionById},
      {"FilePlanComponentController", "addFilePlanComponent", addFilePlanComponent},
      {"FilePlanComponentController", "deleteFilePlanComponent", deleteFilePlanComponent},
      {"FilePlanComponentController", "addTarget", addTarget},
      {"FilePlanComponentController", "getTargetList", getTargetList},
      {"FilePlanComponentController", "getSourceList", getSourceList},
      {"FilePlanComponentController", "getFilePlanComponentField", getFilePlanComponentField},
      {"FilePlanComponentController", "getPermissionList", getPermissionList},
      {"FilePlanComponentController", "supercede", supercede},
      {"FilePlanComponentController", "getFilePlanComponentPrimaryViewId", getFilePlanComponentPrimaryViewId},
      {"FilePlanComponentController", "getEffectiveUserPermissionsList", getEffectiveUserPermissionsList},
      {"FilePlanComponentController", "getFullPathById", getFullPathById},
      {"FilePlanComponentController", "getFilePlanComponentById", getFilePlanComponentById},
      {"FilePlanComponentController", "getFilePlanComponentStructure", getFilePlanComponentStructure},
      {"FilePlanComponentController", "getAutoClassifyString", getAutoClassifyString},
      {"FilePlanComponentController", "getFilePlanComponentsWithChangedPermissions", getFilePlanComponentsWithChangedPermissions},
      {"FilePlanDesignController", "getRelationshipDefinitionList", getRelationshipDefinitionList},
      {"FilePlanDesignController", "getRelationshipDefinitionListByFPViewID", getRelationshipDefinitionListByFPViewID},
      {"FilePlanDesignController", "getFilePlanViewList", getFilePlanViewList},
      {"FilePlanDesignController", "getFilePlanViewByID", getFilePlanViewByID},
      {"LifeCycleDesignController", "getDisposalAuthorityList", getDisposalAuthorityList},
      {"LifeCycleDesignController", "getLifeCycleManagementCodeList", getLifeCycleManagementCodeList},
      {"LifeCycleDesignController", "getLifeCyclePhaseDefinitionList", getLifeCyclePhaseDefinitionList},
      {"ToolsController", "addAuditEntry", addAuditEntry},
      {"ToolsController", "getAuditEntryList", getAuditEntryList},
      {"UserController", "getUserActionMask", getUserActionMask},
      {"UserController", "getuserid", getuserid},
      {"ComponentDesignController", "getPickListEntryListForUser", getPickListEntryListForUser},
      {"ComponentDesignController", "getPickListEntryList", getPickListEntryList},
      {"ComponentDesignController", "getProfileListForUserGroup", getProfileListForUserGroup},
      {"ComponentDesignController", "getDefaultListForUserGroup", getDefaultListForUserGroup},
      {"ComponentDesignController", "getDefaultImageById", getDefaultImageById},
      {"ComponentDesignController", "getProfileImageById", getProfileImageById},
};

// One handler per table row, by row index.
std::vector<OperationHandler> bindAll() {
  const std::vector<Operation>& table = operationTable();
  // Slots start as nullptr, so a null slot means "not bound yet" both for the duplicate check and
  // for the completeness sweep below.
  std::vector<OperationHandler> handlers(table.size(), nullptr);
  for (const Binding& b : kBindings) {
    // The index arithmetic below relies on the returned pointer pointing into the same vector as
    // table.data().
    const Operation* op = findOperation(b.controller, b.name);
    if (!op) {
      throw std::logic_error(std::string("handler bound to unknown operation ") + b.controller +
                             "." + b.name);
    }
    // The row index is the pointer's distance from the first row: a pointer to the third row gives
    // index 2. slot is a reference, so the assignment below writes into handlers.
    OperationHandler& slot = handlers[static_cast<size_t>(op - table.data())];
    // Two entries resolving to the same row would let one silently replace the other, so the
    // second is refused.
    if (slot) throw std::logic_error(std::string("operation bound twice: ") + b.controller + "." + b.name);
    slot = b.handler;
  }
  // This second pass runs only after every binding is placed, because a missing handler can be
  // seen only once all entries are in.
  for (size_t i = 0; i < table.size(); ++i) {
    if (!handlers[i]) {
      throw std::logic_error(std::string("operation without handler: ") + table[i].controller +
                             "." + table[i].name);
    }
  }
  return handlers;
}

}  // namespace

OperationHandler handlerFor(const Operation& op) {
  // A function-local static is initialised once even under concurrent first calls. If bindAll
  // throws, initialisation is not complete and the next call tries again, throwing the same
  // logic_error.
  static const std::vector<OperationHandler> handlers = bindAll();
  // at() bounds-checks the computed index before the handler is read.
  return handlers.at(static_cast<size_t>(&op - operationTable().data()));
}

}  // namespace hollin
