import QtQuick
import Velmorin

// The round flag of `countryCode` in a square of `size` with a 2-pixel margin on each side.
Item {
    id: root

    property string countryCode
    property int size: 24

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: I18n.t.proxies.ipInfoSemantics.country
    Accessible.description: countryCode

    Image {
        objectName: "flagImage"
        anchors.fill: parent
        anchors.margins: 2
        source: "qrc:/Velmorin/" + CountryFlags.asset(root.countryCode)
        sourceSize.width: width
        sourceSize.height: height
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
