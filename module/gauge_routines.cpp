// The seven shared gauge routines. The host calls them for every placed gauge;
// all of them pass the background element of the gauge table's first gauge to
// their service. Both the element and the service table are looked up at each
// call.
#include "module/module.h"

namespace zavran {
namespace {

PELEMENT_HEADER first_element() { return Linkage.gauge_header_ptr[0]->elements_list[0]; }

}  // namespace

void FSAPI gauge_routine_query() { host_services()->element_list_query(first_element()); }

void FSAPI gauge_routine_install(UINT32 resource_file_handle) {
  host_services()->element_list_install(first_element(), resource_file_handle);
}

void FSAPI gauge_routine_initialize() { host_services()->element_list_initialize(first_element()); }

void FSAPI gauge_routine_update() { host_services()->element_list_update(first_element()); }

void FSAPI gauge_routine_generate(UINT32 phase) { host_services()->element_list_generate(first_element(), phase); }

void FSAPI gauge_routine_draw() { host_services()->element_list_plot(first_element()); }

void FSAPI gauge_routine_kill() { host_services()->element_list_kill(first_element()); }

}  // namespace zavran
