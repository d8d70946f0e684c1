import QtQuick

// Stand-in for the application's recoloured icon in a tree that lacks it.
Image {
    property color baseColor: "white"
    property string imageName: ""

    source: imageName === "" ? "" : "image://svgimage/" + imageName + "/" + baseColor
}
