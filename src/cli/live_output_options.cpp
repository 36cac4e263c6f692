/*
 * Turns the table of live output options into command-line options, each storing its text
 * unchecked in the field its member pointer selects.
 */
#include "cli/live_output_options.h"

namespace velk::cli {

void declareLiveOutputOptions(CommandLine& commandLine, MqttOptionText& text, bool withStation) {
  for (const MqttOptionDeclaration& declaration : kMqttOptionDeclarations) {
    if (!withStation && declaration.field == &MqttOptionText::station) continue;
    // The callback keeps this reference, so `text` must outlive the parsing.
    std::optional<std::string>& field = text.*declaration.field;
    commandLine.option(declaration.name, declaration.valueName, declaration.help, "a value",
                       [&field](const std::string& value) {
                         field = value;
                         return std::optional<std::string>();
                       });
  }
}

}  // namespace velk::cli
