#!/usr/bin/env python3
"""Writes the sprites demo's files (kept in the tree beside it): a sheet of
four 24 x 24 sprites with alpha (PNG), a 32 x 32 floor tile (8-bit BMP), a
ship on a magenta key colour (24-bit BMP) and a blip (16-bit mono WAV at
44100 Hz, the mixer's output frequency). ImageMagick and SoX write them."""
import subprocess
import sys
from pathlib import Path

here = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
convert = "/usr/bin/convert"
# Four balls, each a radial fade of alpha in another colour.
frames = []
for colour in ("#ff4020", "#20c040", "#3060ff", "#ffd000"):
    frames += ["(", "-size", "24x24", "radial-gradient:%s-none" % colour, ")"]
subprocess.run([convert, "-background", "none"] + frames + ["+append", "+repage", "-define", "png:color-type=6",
               str(here / "sprites.png")], check=True)
subprocess.run([convert, "-size", "32x32", "pattern:checkerboard", "-fill", "#406080", "-opaque", "black",
                "-fill", "#304860", "-opaque", "white", "-colors", "16", "-type", "palette", "-compress", "none",
                "BMP3:" + str(here / "tile.bmp")], check=True)
subprocess.run([convert, "-size", "40x20", "xc:#ff00ff", "-fill", "#e0e0e0", "-draw", "polygon 0,19 20,0 39,19",
                "-fill", "#303030", "-draw", "rectangle 16,10 23,16", "-type", "truecolor",
                "BMP3:" + str(here / "ship.bmp")], check=True)
subprocess.run(["sox", "-n", "-D", "-r", "44100", "-b", "16", "-c", "1", str(here / "blip.wav"), "synth", "0.08",
                "sine", "880-440", "fade", "0", "0.08", "0.04", "gain", "-6"], check=True)
