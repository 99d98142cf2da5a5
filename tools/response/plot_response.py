#!/usr/bin/python3
"""Draws the band response figures from the CSV that trovek_response writes.

    plot_response.py RESPONSE.csv OUT_DIR

Writes OUT_DIR/response-low.png, response-mid.png and response-high.png: per band, its gain steps
and its frequency steps in left/right coding, the same gain steps on the mid lane in mid/side
coding, and what a mid-lane boost does to each kind of input.
"""

import csv
import io
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (the backend is chosen first)
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

BANDS = {
    "low": ("Low", "low shelf"),
    "mid": ("Mid", "peak"),
    "high": ("High", "high shelf"),
}

DPI = 90
TICKS = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]


def hz_text(hz):
    return f"{hz / 1000:g} kHz" if hz >= 1000 else f"{hz:g} Hz"


def db_text(db):
    return "0 dB" if db == 0 else f"{db:+g} dB"


def load(path):
    """Curves keyed by (band, coding, gain step, freq step): the knob's dB and Hz, the
    frequencies, and the transfer matrix entries ll, rl, lr, rr (output from input)."""
    curves = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            key = (row["band"], row["coding"], int(row["gain_step"]), int(row["freq_step"]))
            c = curves.setdefault(key, {"gain_db": float(row["gain_db"]),
                                        "freq_hz": float(row["freq_hz"]),
                                        "hz": [], "ll": [], "rl": [], "lr": [], "rr": []})
            c["hz"].append(float(row["hz"]))
            for name in ("ll", "rl", "lr", "rr"):
                c[name].append(complex(float(row[name + "_re"]), float(row[name + "_im"])))
    for c in curves.values():
        for name in ("hz", "ll", "rl", "lr", "rr"):
            c[name] = np.array(c[name])
    return curves


def db(x):
    return 20.0 * np.log10(np.maximum(np.abs(x), 1e-12))


def frame(ax, title, ylim):
    ax.set_xscale("log")
    ax.set_xlim(20, 20000)
    ax.set_xticks(TICKS)
    ax.set_xticklabels([f"{t // 1000}k" if t >= 1000 else str(t) for t in TICKS])
    ax.set_ylim(*ylim)
    ax.set_xlabel("frequency (Hz)")
    ax.set_ylabel("magnitude (dB)")
    ax.grid(True, which="major", color="0.85", linewidth=0.6)
    ax.grid(True, which="minor", axis="x", color="0.93", linewidth=0.4)
    ax.set_title(title, fontsize=9.5, loc="left")


def gain_colors(gains):
    """Cuts in blues and boosts in reds, darker the further from 0 dB; 0 dB grey."""
    cuts = sorted((g for g in gains if g < 0), reverse=True)
    boosts = sorted(g for g in gains if g > 0)
    blues = matplotlib.colormaps["Blues"]
    reds = matplotlib.colormaps["Reds"]
    colors = []
    for g in gains:
        if g < 0:
            colors.append(blues(0.45 + 0.55 * (cuts.index(g) + 1) / len(cuts)))
        elif g > 0:
            colors.append(reds(0.45 + 0.55 * (boosts.index(g) + 1) / len(boosts)))
        else:
            colors.append("0.35")
    return colors


def mark_extremes(ax, curves_in_order, values):
    """Labels the highest point of the top curve and the lowest of the bottom one."""
    for curve, y, pick, offset in ((curves_in_order[-1], values[-1], np.argmax, 5),
                                   (curves_in_order[0], values[0], np.argmin, -13)):
        i = int(pick(y))
        hz = curve["hz"][i]
        ha = "left" if i < len(y) // 8 else ("right" if i > len(y) * 7 // 8 else "center")
        ax.annotate(f"{y[i]:+.1f} dB at {hz_text(round(hz))}", (hz, y[i]), xytext=(0, offset),
                    textcoords="offset points", ha=ha, fontsize=8)


def legend_below(ax, ncol, title=None):
    ax.legend(title=title, fontsize=8, title_fontsize=8, ncol=ncol, loc="upper center",
              bbox_to_anchor=(0.5, -0.19), frameon=False, handlelength=1.8, columnspacing=1.2)


def draw_band(curves, band, out_path):
    title, kind = BANDS[band]
    lr = {k[2:]: v for k, v in curves.items() if k[0] == band and k[1] == "lr"}
    ms = {k[2:]: v for k, v in curves.items() if k[0] == band and k[1] == "ms"}
    freq_steps = sorted({f for g, f in lr})
    # The gain sweep: the frequency step measured at the most gain steps.
    sweep_step = max(freq_steps, key=lambda step: sum(f == step for g, f in lr))
    sweep_gains = sorted({g for g, f in lr if f == sweep_step})
    low_gain, high_gain = sweep_gains[0], sweep_gains[-1]
    sweep_hz = hz_text(lr[(high_gain, sweep_step)]["freq_hz"])
    gain_name = f"{title} Gain Left"
    freq_name = f"{title} Freq Left"
    # The mid band's knob reads other than its measured gain (see the labelled extremes).
    gain_title = f"{gain_name} (knob)" if band == "mid" else gain_name
    top_db = db_text(lr[(high_gain, 0)]["gain_db"])
    bottom_db = db_text(lr[(low_gain, 0)]["gain_db"])

    fig, axes = plt.subplots(2, 2, figsize=(11, 8.4), dpi=DPI, layout="constrained")
    fig.get_layout_engine().set(h_pad=0.08, w_pad=0.08)
    fig.suptitle(f"{title} band ({kind}) as measured at 48 kHz: the Left controls moved, "
                 f"Link off, every other control at its default", fontsize=11)

    reach = max(float(np.max(np.abs(db(c["ll"])))) for c in lr.values())
    ylim = (-math.ceil(reach + 1.5), math.ceil(reach + 1.5))
    gains = [lr[(g, sweep_step)]["gain_db"] for g in sweep_gains]
    colors = gain_colors(gains)

    # Left/right, gain steps: the left output from the left input.
    ax = axes[0][0]
    frame(ax, f"Left/right: {gain_name} steps at {sweep_hz}, left input to left output\n"
              f"(the Right controls do the same on the right channel)", ylim)
    sweep = [lr[(g, sweep_step)] for g in sweep_gains]
    values = [db(c["ll"]) for c in sweep]
    for c, y, color in zip(sweep, values, colors):
        ax.plot(c["hz"], y, color=color, linewidth=1.4, label=db_text(c["gain_db"]))
    mark_extremes(ax, sweep, values)
    legend_below(ax, 4, gain_title)

    # Left/right, frequency steps at the lowest and the highest gain.
    ax = axes[0][1]
    frame(ax, f"Left/right: {freq_name} steps, left input to left output\n"
              f"at {gain_name} {top_db} (solid) and {bottom_db} (dashed)", ylim)
    cmap = matplotlib.colormaps["viridis"]
    for i, f in enumerate(freq_steps):
        color = cmap(i / max(1, len(freq_steps) - 1) * 0.9)
        ax.plot(lr[(high_gain, f)]["hz"], db(lr[(high_gain, f)]["ll"]), color=color,
                linewidth=1.4, label=hz_text(lr[(high_gain, f)]["freq_hz"]))
        ax.plot(lr[(low_gain, f)]["hz"], db(lr[(low_gain, f)]["ll"]), color=color,
                linewidth=1.4, linestyle="--")
    legend_below(ax, 6, freq_name)

    # Mid/side, the same gain steps on the mid lane: the same signal on both inputs.
    ax = axes[1][0]
    frame(ax, f"Mid/side: {gain_name} steps at {sweep_hz} move the mid lane\n"
              f"(the same signal on both inputs; either output)", ylim)
    sweep = [ms[(g, sweep_step)] for g in sweep_gains]
    for c, color in zip(sweep, colors):
        ax.plot(c["hz"], db(c["ll"] + c["lr"]), color=color, linewidth=1.4,
                label=db_text(c["gain_db"]))
    legend_below(ax, 4, gain_title)

    # Mid/side, the highest gain on the mid lane, heard by each kind of input.
    ax = axes[1][1]
    c = ms[(high_gain, sweep_step)]
    frame(ax, f"Mid/side: {gain_name} {top_db} at {sweep_hz}, side lane flat:\n"
              f"what each kind of input hears", (-36, ylim[1]))
    ax.plot(c["hz"], db(c["ll"] + c["lr"]), color="tab:red", linewidth=1.6,
            label="same signal on both inputs (mid)")
    ax.plot(c["hz"], db(c["ll"] - c["lr"]), color="0.35", linewidth=1.6,
            label="opposite signals (side)")
    ax.plot(c["hz"], db(c["ll"]), color="tab:blue", linewidth=1.4, linestyle="--",
            label="left input only: left output")
    ax.plot(c["hz"], db(c["rl"]), color="tab:green", linewidth=1.4, linestyle=":",
            label="left input only: right output")
    legend_below(ax, 2)

    save(fig, out_path)


def save(fig, out_path):
    """Writes the figure as a palette PNG: a few dozen colours hold these line drawings."""
    buffer = io.BytesIO()
    fig.savefig(buffer, format="png", dpi=DPI, bbox_inches="tight", pad_inches=0.12)
    plt.close(fig)
    buffer.seek(0)
    image = Image.open(buffer).convert("RGB").quantize(colors=64, method=Image.Quantize.MEDIANCUT)
    image.save(out_path, optimize=True)


def main():
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} RESPONSE.csv OUT_DIR")
    curves = load(sys.argv[1])
    os.makedirs(sys.argv[2], exist_ok=True)
    for band in BANDS:
        out = os.path.join(sys.argv[2], f"response-{band}.png")
        draw_band(curves, band, out)
        print(out)


if __name__ == "__main__":
    main()
