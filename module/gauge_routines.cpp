// The seven shared gauge routines. The host calls them for every placed gauge;
// all of them pass the background element of the gauge table's first gauge to
// their service. Both the element and the service table are looked up at each
// call: the host may write ImportTable at any time before it calls.
#include "module/module.h"

namespace zavran {
namespace {

PELEMENT_HEADER first_element() { return Linkage.gauge_header_ptr[0]->elements_list[0]; }

PPANELS services() { return ImportTable.PANELSentry.fnptr; }

}  // namespace

void FSAPI gauge_routine_query() { services()->element_list_query(first_element()); }

void FSAPI gauge_routine_install(UINT32 resource_file_handle) {
  services()->element_list_install(first_element(), resource_file_handle);
}

void FSAPI gauge_routine_initialize() { services()->element_list_initialize(first_element()); }

void FSAPI gauge_routine_update() { services()->element_list_update(first_element()); }

void FSAPI gauge_routine_generate(UINT32 phase) {
  services()->element_list_generate(first_element(), phase);
}

void FSAPI gauge_routine_draw() { services()->element_list_plot(first_element()); }

void FSAPI gauge_routine_kill() { services()->element_list_kill(first_element()); }

}  // namespace zavran
