import QtQuick

// A column with an empty gap of 2 between each two neighbouring views (none before the first or
// after the last).
Column {
    spacing: 2
}
