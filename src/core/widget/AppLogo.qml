import QtQuick

// The application's logo ("assets/images/logo.svg"), drawn at the given size.
Image {
    id: logo

    // The asset path of the logo, as the application's assets name it.
    readonly property string assetPath: "assets/images/logo.svg"
    property string accessibleName: ""

    source: "qrc:/Velmorin/" + assetPath
    sourceSize.width: width > 0 ? width : 128
    sourceSize.height: height > 0 ? height : 128
    fillMode: Image.PreserveAspectFit
    Accessible.role: Accessible.Graphic
    Accessible.name: accessibleName
    Accessible.ignored: accessibleName === ""
}
