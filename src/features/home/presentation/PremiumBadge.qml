import QtQuick
import QtQuick.Controls

// The "PREMIUM" mark of premium servers: white bold text on amber.
Rectangle {
    implicitWidth: badgeText.implicitWidth + 12
    implicitHeight: badgeText.implicitHeight + 4
    radius: 6
    color: "#FFA000"
    Accessible.ignored: true

    Label {
        id: badgeText
        anchors.centerIn: parent
        text: "PREMIUM"
        textFormat: Text.PlainText
        color: "white"
        font.bold: true
        font.pointSize: 10
    }
}
