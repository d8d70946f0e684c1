import QtQuick

// An interface icon recoloured by the "svgimage" provider so that it contrasts
// with the background it is drawn on.
Image {
    id: root

    // The colour of the background under the icon.
    property color baseColor: "white"
    // Resource path of the SVG without its suffix, e.g. "svg/add-file".
    property string imageName: ""

    source: imageName === "" ? "" : "image://svgimage/" + imageName + "/" + root.hexColor(baseColor)
    fillMode: Image.PreserveAspectFit
    smooth: true

    // "#rrggbb" of an opaque colour; the provider inverts it.
    function hexColor(c: color): string {
        const hex = (v) => ("0" + Math.round(v * 255).toString(16)).slice(-2)
        return "#" + hex(c.r) + hex(c.g) + hex(c.b)
    }
}
