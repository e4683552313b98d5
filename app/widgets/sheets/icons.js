.pragma library

// Icon outlines on a 24 × 24 grid: "stroke" is drawn as lines (2 wide, round
// ends), "fill" is filled.
var table = {
    "star": { fill: "M12 2.5l2.94 5.96 6.56.95-4.75 4.63 1.12 6.54L12 17.5l-5.87 3.08 1.12-6.54L2.5 9.41l6.56-.95z" },
    "star_outline": { stroke: "M12 3.5l2.6 5.28 5.82.85-4.21 4.1.99 5.8L12 16.8l-5.2 2.73.99-5.8-4.21-4.1 5.82-.85z" },
    "close": { stroke: "M6.5 6.5l11 11M17.5 6.5l-11 11" },
    "flash": { fill: "M13.5 2L5 13.5h5.5L9 22l9-12.5h-5.5z" },
    "wifi": { stroke: "M2 9a14.5 14.5 0 0 1 20 0M5.2 12.4a10 10 0 0 1 13.6 0M8.5 15.8a5.2 5.2 0 0 1 7 0",
              fill: "M12 21.2a1.7 1.7 0 1 0 0-3.4 1.7 1.7 0 1 0 0 3.4z" },
    "wifi_off": { stroke: "M2 9a14.5 14.5 0 0 1 20 0M5.2 12.4a10 10 0 0 1 13.6 0M8.5 15.8a5.2 5.2 0 0 1 7 0M3 3l18 18",
                  fill: "M12 21.2a1.7 1.7 0 1 0 0-3.4 1.7 1.7 0 1 0 0 3.4z" },
    "info": { stroke: "M12 21a9 9 0 1 0 0-18 9 9 0 1 0 0 18zM12 11v6", fill: "M12 8.6a1.2 1.2 0 1 0 0-2.4 1.2 1.2 0 1 0 0 2.4z" },
    "hotspot": { stroke: "M7.8 16.2a6 6 0 0 1 0-8.4M16.2 7.8a6 6 0 0 1 0 8.4M4.9 19.1a10 10 0 0 1 0-14.2M19.1 4.9a10 10 0 0 1 0 14.2",
                 fill: "M12 14a2 2 0 1 0 0-4 2 2 0 1 0 0 4z" },
    "swap": { stroke: "M7 3.5L3.5 7 7 10.5M3.5 7H17M17 13.5l3.5 3.5-3.5 3.5M20.5 17H7" },
    "qr_scanner": { stroke: "M3 8V4.5A1.5 1.5 0 0 1 4.5 3H8M16 3h3.5A1.5 1.5 0 0 1 21 4.5V8M21 16v3.5a1.5 1.5 0 0 1-1.5 1.5H16M8 21H4.5A1.5 1.5 0 0 1 3 19.5V16M7 12h10",
                    fill: "M7.5 7h3v3h-3zM13.5 7h3v3h-3zM7.5 14h3v3h-3zM13.5 14h3v3h-3z" },
    "copy": { stroke: "M9 9h10.5v11.5H9zM15 5.5V3.5H4.5V15H7" },
    "refresh": { stroke: "M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4v4.5H15" },
    "hand": { fill: "M8 11V5.2a1.3 1.3 0 0 1 2.6 0V10h.6V3.6a1.3 1.3 0 0 1 2.6 0V10h.6V4.6a1.3 1.3 0 0 1 2.6 0V11h.6V7.6a1.3 1.3 0 0 1 2.6 0v7.2c0 4-3 7.2-6.9 7.2-2.6 0-4.3-1.2-5.6-3.2L4.6 13a1.3 1.3 0 0 1 2.1-1.5L8 13z" },
    "laptop": { stroke: "M5 5.5h14v10H5zM2.5 19h19" },
    "phone": { stroke: "M7.5 2.5h9a1.5 1.5 0 0 1 1.5 1.5v16a1.5 1.5 0 0 1-1.5 1.5h-9A1.5 1.5 0 0 1 6 20V4a1.5 1.5 0 0 1 1.5-1.5zM11 18.5h2" },
    "devices": { stroke: "M4 16V6a1.5 1.5 0 0 1 1.5-1.5H17M2 19h11M16.5 9h4a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1h-4a1 1 0 0 1-1-1v-9a1 1 0 0 1 1-1z" },
    "book": { stroke: "M12 6.5C10 5 7 4.5 3 5v13.5c4-.5 7 0 9 1.5 2-1.5 5-2 9-1.5V5c-4-.5-7 0-9 1.5zM12 6.5V20" },
    "download": { stroke: "M12 3.5v11M7.5 10.5L12 15l4.5-4.5M4.5 19.5h15" },
    "check": { stroke: "M5 12.5l4.5 4.5L19 7.5" }
}

function strokeOf(name) { return table[name] && table[name].stroke ? table[name].stroke : "" }
function fillOf(name) { return table[name] && table[name].fill ? table[name].fill : "" }
