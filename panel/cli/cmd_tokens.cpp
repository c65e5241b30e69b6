// gaugepanel tokens [--json]: every token the panel knows, with its name, unit
// and type and the module's gauges that read it; then every failure key the
// gauges list, with what each does on it.
#include <algorithm>
#include <cstdio>
#include <map>

#include "panel/cli/commands.h"
#include "panel/core/files/gauge_facts.h"
#include "panel/core/files/json.h"
#include "panel/core/formats/text.h"
#include "panel/core/run/panel.h"
#include "panel/core/run/variables.h"

namespace zavran::cli {

namespace {

// A gauge that lists a failure key, with what its elements do on it: each
// action once, "none" only when no element does anything.
struct Listing {
  std::string gauge;
  std::vector<FAILURE_ACTION> actions;
};

struct Usage {
  // Iterates in ascending token order, which later fixes the order of the tokens the panel does
  // not know.
  std::map<UINT32, std::vector<std::string>> readers;  // by token, in the module's order
  // Ascending by key; within a key, listings stand in the module's gauge order.
  std::map<FAILURE_KEY, std::vector<Listing>> failures;
};

// Merges one element's action into its gauge's listing for a key. Only the last listing is
// compared by name, so callers must finish one gauge before starting the next; returning to an
// earlier gauge would give it a second listing. Freeze, none, freeze ends as freeze alone; none,
// then zero ends as zero alone.
void add_action(std::vector<Listing>& listings, const std::string& gauge, FAILURE_ACTION action) {
  if (listings.empty() || listings.back().gauge != gauge) listings.push_back({gauge, {}});
  std::vector<FAILURE_ACTION>& actions = listings.back().actions;
  if (std::find(actions.begin(), actions.end(), action) != actions.end()) return;
  // Past the duplicate test, a none meeting a non-empty list means that another element does
  // something, so it adds nothing.
  if (action == FAIL_ACTION_NONE && !actions.empty()) return;
  // A real action displaces a none recorded by an earlier element. When the action is itself none,
  // the list is empty by now and this removes nothing.
  std::erase(actions, FAIL_ACTION_NONE);
  actions.push_back(action);
}

// Inverts the module's records: from gauge to elements into token to gauges and failure key to
// gauges. Walking gauge by gauge gives add_action the order it depends on.
Usage usage_of(const panel::Module& module) {
  Usage u;
  for (const GAUGEHDR* g : module.gauges()) {
    const panel::GaugeFacts facts = panel::gauge_facts(*g);
    for (const panel::ElementFact& e : facts.elements) {
      // Token 0 is no variable: the element's callback gives its value.
      if (e.token && *e.token) {
        // The first reader of a token creates its entry, so a token that no element reads has no
        // key in the map.
        std::vector<std::string>& readers = u.readers[*e.token];
        // Several elements of one gauge may read the same token; the search keeps the gauge's name
        // in the list once.
        if (std::find(readers.begin(), readers.end(), facts.name) == readers.end()) readers.push_back(facts.name);
      }
      // Runs for elements without a token too, since a failure can be listed by an element whose
      // value comes from its callback.
      for (const panel::FailureFact& f : e.failures) add_action(u.failures[f.key], facts.name, f.action);
    }
  }
  return u;
}

// The known tokens in the panel's order, then any a gauge reads that the panel does not know.
std::vector<UINT32> tokens_to_show(const Usage& u) {
  std::vector<UINT32> tokens;
  for (const panel::VariableInfo& v : panel::known_variables()) tokens.push_back(v.token);
  // If the panel knows 468 and 389, in that order, and gauges read 389 and 900, the result is 468,
  // 389, 900.
  for (const auto& [token, readers] : u.readers)
    if (!panel::find_variable(token)) tokens.push_back(token);
  return tokens;
}

// Takes the result of find_variable, where null means that the panel does not know the token. Any
// type other than real is shown as whole.
const char* type_name(const panel::VariableInfo* v) {
  if (!v) return "unknown";
  return v->type == panel::VariableType::real ? "real" : "whole";
}

std::string names_text(const std::vector<std::string>& names) {
  std::string out;
  // The opening quote comes with the separator: the first name adds only a quote, later ones a
  // comma, a space and a quote, so A and B become "A", "B".
  for (const std::string& n : names) out += (out.empty() ? "\"" : ", \"") + panel::escaped(n) + "\"";
  return out.empty() ? "(no gauge)" : out;
}

void print_text(const Usage& u) {
  std::printf("%5s  %-7s %-36s %-34s %s\n", "token", "type", "name", "unit", "read by");
  for (UINT32 token : tokens_to_show(u)) {
    const panel::VariableInfo* v = panel::find_variable(token);
    // A known token may have no readers, so the end iterator is an ordinary case here and prints
    // as "(no gauge)".
    const auto readers = u.readers.find(token);
    std::printf("%5u  %-7s %-36s %-34s %s\n", token, type_name(v), v ? v->name : "(not known to the panel)",
                v ? v->unit : "",
                names_text(readers == u.readers.end() ? std::vector<std::string>{} : readers->second).c_str());
  }
  std::printf("\n%11s  %s\n", "failure key", "what the gauges that list it do");
  for (const auto& [key, listings] : u.failures) {
    std::string line;
    // Regroups the listings by action, in this fixed order rather than the order elements gave
    // them. A gauge whose elements both freeze and zero on the key appears under both labels.
    for (FAILURE_ACTION action : {FAIL_ACTION_FREEZE, FAIL_ACTION_ZERO, FAIL_ACTION_NONE}) {
      std::vector<std::string> gauges;
      for (const Listing& l : listings)
        if (std::find(l.actions.begin(), l.actions.end(), action) != l.actions.end()) gauges.push_back(l.gauge);
      // Actions that no gauge takes are left out. The line still gets some text, because
      // add_action puts at least one action in each listing it creates.
      if (gauges.empty()) continue;
      const std::string label = action == FAIL_ACTION_NONE ? "listed, no effect" : panel::failure_action_name(action);
      line += (line.empty() ? "" : "; ") + label + ": " + names_text(gauges);
    }
    std::printf("%11u  %s\n", key, line.c_str());
  }
}

// Gives the same tokens in the same order as the text table, but an unknown token has null for its
// name and unit instead of a phrase or a blank.
void print_json(const Usage& u) {
  const std::vector<UINT32> tokens = tokens_to_show(u);
  std::string out = "{\"tokens\": " + panel::json_list(tokens, [&](UINT32 token) {
                      const panel::VariableInfo* v = panel::find_variable(token);
                      const auto readers = u.readers.find(token);
                      // A named empty list lets the conditional below choose between two lists
                      // without copying either.
                      const std::vector<std::string> none;
                      return "{\"token\": " + std::to_string(token) + ", \"type\": \"" + type_name(v) +
                             "\", \"name\": " + (v ? panel::json_string(v->name) : "null") +
                             ", \"unit\": " + (v ? panel::json_string(v->unit) : "null") + ", \"gauges\": " +
                             panel::json_list(readers == u.readers.end() ? none : readers->second, panel::json_string) +
                             "}";
                    });
  // Copies the map's entries into a vector for json_list, keeping their ascending key order.
  std::vector<std::pair<FAILURE_KEY, std::vector<Listing>>> failures(u.failures.begin(), u.failures.end());
  out += ", \"failure_keys\": " + panel::json_list(failures, [](const auto& entry) {
           return "{\"key\": " + std::to_string(entry.first) + ", \"gauges\": " +
                  panel::json_list(entry.second,
                                   [](const Listing& l) {
                                     return "{\"name\": " + panel::json_string(l.gauge) + ", \"actions\": " +
                                            panel::json_list(l.actions,
                                                             [](FAILURE_ACTION a) {
                                                               // The action's own name is written even for none,
                                                               // where the text table says "listed, no effect".
                                                               return panel::json_string(panel::failure_action_name(a));
                                                             }) +
                                            "}";
                                   }) +
                  "}";
         });
  std::printf("%s}\n", out.c_str());
}

}  // namespace

Run define_tokens(CLI::App& sub, CommandHelp& help) {
  // Shared with the returned closure, because the flag is set during parsing, after this function
  // has returned.
  auto json = std::make_shared<bool>(false);
  sub.add_flag("--json", *json, "print the tables as one JSON line")->group(output_group);
  help.examples = {
      {"gaugepanel tokens",
       "every token with its name, unit, type and the gauges that read it, then every failure "
       "key with what each gauge does on it"},
      {"gaugepanel tokens --json", "the same as one JSON object"},
  };
  return [json](const Invocation& in) {
    panel::Panel panel(in.module_path);
    // No gauge is placed: the tables come from the module's records alone.
    const Usage u = usage_of(panel.module());
    *json ? print_json(u) : print_text(u);
    return 0;
  };
}

}  // namespace zavran::cli
