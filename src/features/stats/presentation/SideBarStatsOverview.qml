import QtQuick
import QtQuick.Controls
import Velmorin

// The traffic statistics at the bottom of the wide navigation rail. The statistics come with
// the main screens; until then this keeps their place and shows nothing.
Item {
    objectName: "sideBarStatsOverview"
    implicitHeight: 0
    Accessible.ignored: true
}
