"""Writes the gallery's sample media into a directory: a picture (Pillow) and a clip (ffmpeg).

    make_media.py DIR
"""

import subprocess
import sys
from pathlib import Path

from PIL import Image, ImageDraw


def picture(path):
    """A 240 by 180 picture: a warm gradient with a few shapes, easy to recognise on screen."""
    width, height = 240, 180
    image = Image.new("RGB", (width, height))
    draw = ImageDraw.Draw(image)
    for y in range(height):
        draw.line([(0, y), (width, y)], fill=(230, 120 + y // 3, 40))
    draw.ellipse((20, 30, 110, 120), fill=(40, 90, 200))
    draw.rectangle((130, 60, 220, 150), fill=(250, 240, 220))
    draw.polygon([(150, 140), (200, 70), (215, 140)], fill=(60, 160, 90))
    image.save(path)


def clip(path):
    """Five seconds of the ffmpeg test pattern at 320 by 240, 25 frames a second, with a quiet
    chirp rising from 220 Hz to 880 Hz as its sound track."""
    chirp = "aevalsrc=0.2*sin(2*PI*(220*t+66*t*t)):sample_rate=44100:duration=5"
    subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi",
         "-i", "testsrc=size=320x240:rate=25:duration=5", "-f", "lavfi", "-i", chirp,
         "-c:v", "mpeg4", "-q:v", "4", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k",
         "-shortest", str(path)],
        check=True)


def main():
    target = Path(sys.argv[1])
    target.mkdir(parents=True, exist_ok=True)
    picture(target / "tile.png")
    clip(target / "clip.mp4")


if __name__ == "__main__":
    main()
