"""Scoring against the synthesizer's ground truth, for every script that scores a reading:
box overlap (IoU), the one-to-one matching of detected and true boxes, and the comparison of the
tool's --json results with the truth.

Rectangles: the tool reports HiStatus rectangles (outline columns x and x + w, rows y and y + h)
in picture coordinates; the truth holds face rectangles [x, y, w, h] (pixels x .. x + w - 1) in
crop coordinates. Both are compared as pixel boxes in crop coordinates.
"""

ROW_NAMES = ("dora", "hand", "called")


def crop_arg(truth):
    """The truth's guide rectangle as the tool's --crop value, "X,Y,W,H"."""
    c = truth["crop"]
    return "%d,%d,%d,%d" % (c["x"], c["y"], c["w"], c["h"])


def iou(a, b):
    """Intersection over union of two [x, y, w, h] pixel boxes."""
    ax0, ay0, ax1, ay1 = a[0], a[1], a[0] + a[2], a[1] + a[3]
    bx0, by0, bx1, by1 = b[0], b[1], b[0] + b[2], b[1] + b[3]
    iw = min(ax1, bx1) - max(ax0, bx0)
    ih = min(ay1, by1) - max(ay0, by0)
    if iw <= 0 or ih <= 0:
        return 0.0
    inter = iw * ih
    return inter / float(a[2] * a[3] + b[2] * b[3] - inter)


def detected_box(tile, crop):
    """A reported tile as a pixel box in crop coordinates."""
    return [tile["x"] - crop["x"], tile["y"] - crop["y"], tile["w"], tile["h"]]


def match(detected, truth, threshold=0.5):
    """Greedy one-to-one matching by IoU: [(detected index, truth index, iou)], best pairs first."""
    pairs = []
    for i, d in enumerate(detected):
        for j, t in enumerate(truth):
            v = iou(d, t)
            if v >= threshold:
                pairs.append((v, i, j))
    pairs.sort(key=lambda p: (-p[0], p[1], p[2]))
    used_d, used_t, out = set(), set(), []
    for v, i, j in pairs:
        if i in used_d or j in used_t:
            continue
        used_d.add(i)
        used_t.add(j)
        out.append((i, j, v))
    return sorted(out)


def compare_hand(result, truth):
    """Per row: counts, matches and recognition of a `tavrel read --json` result."""
    crop = result["crop"]
    rows = {}
    truth_rows = {r["name"]: r["tiles"] for r in truth["rows"]}
    for row in result["rows"]:
        name = row["name"]
        det = [detected_box(t, crop) for t in row["tiles"]]
        tru = truth_rows.get(name, [])
        pairs = match(det, [t["face"] for t in tru])
        rows[name] = {
            "detected": len(det), "truth": len(tru), "matched": len(pairs),
            "exact_count": len(det) == len(tru),
            "pairs": [{"detected": i, "truth": j, "iou": v,
                       "kind": row["tiles"][i]["kind"], "true_kind": tru[j]["sampleNo"],
                       "score": row["tiles"][i].get("score"), "sideways": tru[j]["sideways"],
                       "all_scores": row["tiles"][i].get("all_scores"),
                       "box": det[i], "face": tru[j]["face"]} for i, j, v in pairs],
            "stop": row.get("diagnosis", {}).get("stop"), "diagnosis": row.get("diagnosis"),
        }
    return rows


def compare_sheet(result, truth):
    """Slots found and how many of them match their truth tile at IoU 0.5 or more."""
    crop = result["crop"]
    tiles = [t for r in truth["rows"] for t in r["tiles"]]
    matched = 0
    for s in result["slots"]:
        k = s["slot"]
        if s["found"] and k < len(tiles) and iou(detected_box(s, crop), tiles[k]["face"]) >= 0.5:
            matched += 1
    return {"count": result["found"], "matched": matched, "stop": result["diagnosis"]["stop"]}
