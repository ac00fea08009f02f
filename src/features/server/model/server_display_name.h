#pragma once

#include <QString>

namespace velmorin {

class ServerEntity;

/// The server's display text, which outbound tags and logs use: the automatic entity (id "AUTO"
/// in any letter case) shows `automaticText`, the translated automatic-choice text; any other
/// its id, ": " and the country, then ", " and the city unless the city is empty or "Unknown".
QString serverDisplayName(const ServerEntity& server, const QString& automaticText);

}  // namespace velmorin
