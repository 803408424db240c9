// The two pages of the plug-in's dialog: its sections, in its order, with its captions.
// Ranges, steps, ticks and decimals come from the settings table the module reports.
// item: [key, caption, offCaption]; offCaption makes a pair of choices instead of a check box.
export const pages = [
  { title: "Dynamic Range", sections: [
    { title: null, items: [["DynamicEnable", "Enable Dynamic Range Filter"]] },
    { title: "Shadow Details", items: [["ShadowAmount", "Amount"], ["ShadowLevel", "Level"],
      ["ShadowContrast", "Contrast"], ["ShadowClip", "Clip %"]] },
    { title: "Highlight Details", items: [["HilightAmount", "Amount"], ["HilightLevel", "Level"],
      ["HilightContrast", "Contrast"], ["HilightClip", "Clip %"]] },
    { title: null, items: [["Monochromatic", "Monochromatic Process", "Per Channel Process"]] },
    { title: "Tone", items: [["Gamma", "Gamma"], ["AutoColor", "Auto Color Balance"], ["Density", "Density"],
      ["Saturation", "Saturation"], ["Contrast", "Contrast"]] },
  ] },
  { title: "Sharpness", sections: [
    { title: null, items: [["SharpEnable", "Enable Sharpness Filter"]] },
    { title: null, items: [["SharpMethod", "Highlight/Shadow Sharpening", "Normal Sharpening"]] },
    { title: "Shadow Sharpen", items: [["ShSharpAmount", "Amount %"], ["ShSharpRadius", "Radius"],
      ["ShSharpEdge", "Edge"], ["ShSharpThreshold", "Threshold"], ["ShSharpTonal", "Tonal Width"]] },
    { title: "Highlight Sharpen", items: [["HiSharpAmount", "Amount %"], ["HiSharpRadius", "Radius"],
      ["HiSharpEdge", "Edge"], ["HiSharpThreshold", "Threshold"], ["HiSharpTonal", "Tonal Width"]] },
    { title: "Smoothen", items: [["SmoothAmount", "Amount %"], ["SmoothRadius", "Radius"],
      ["SmoothThreshold", "Threshold"]] },
  ] },
];
