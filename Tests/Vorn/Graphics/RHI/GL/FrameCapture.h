#pragma once

// The window's frame read back from GL before it is presented (`captureWindow`) and compared with a
// picture the test paints (`compare`); both are written as PNG files into the build's Frames folder,
// so that a pixel test that fails leaves its picture (and the picture it expected) to look at.
// Reference images are made by the tests themselves, pixel by pixel; nothing is stored. The test
// links zlib and defines ZELK2_FRAME_FOLDER (see the test's .cmake file).

#include "Vorn/Graphics/PngTestSupport.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace FrameCapture
{
	/** An RGBA colour with red in the lowest byte, as glReadPixels() gives GL_RGBA bytes. */
	using Pixel = std::uint32_t;

	constexpr Pixel rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
	{
		return Pixel(r) | Pixel(g) << 8 | Pixel(b) << 16 | Pixel(a) << 24;
	}

	/** Rows from the top, as the engine counts y. */
	struct Image
	{
		std::int32_t width = 0;
		std::int32_t height = 0;
		std::vector<Pixel> pixels;

		Image() = default;
		Image(std::int32_t w, std::int32_t h, Pixel fill) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), fill) {}

		Pixel at(std::int32_t x, std::int32_t y) const
		{
			return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
		}
		/** Paints the pixels whose centres lie in [x0, x1) × [y0, y1), cut to the image. */
		void fill(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Pixel colour)
		{
			for (std::int32_t y = (y0 < 0 ? 0 : y0); y < y1 && y < height; y++) {
				for (std::int32_t x = (x0 < 0 ? 0 : x0); x < x1 && x < width; x++) {
					pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = colour;
				}
			}
		}
	};

	/**
		The frame about to be presented: the window's back buffer, `width` × `height` from its top
		left. Call it after the frame was drawn and before the buffers are swapped (the post-render
		hook is that moment). Alpha is read as it is in the buffer.
	*/
	inline Image captureWindow(std::int32_t width, std::int32_t height)
	{
		GLint readFramebuffer = 0;
		glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
		glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
		glReadBuffer(GL_BACK);
		std::vector<Pixel> bottomUp(std::size_t(width) * std::size_t(height));
		glPixelStorei(GL_PACK_ALIGNMENT, 4);
		glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
		glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));

		Image image(width, height, 0);
		for (std::int32_t y = 0; y < height; y++) {
			const Pixel* row = &bottomUp[std::size_t(height - 1 - y) * std::size_t(width)];
			std::copy(row, row + width, &image.pixels[std::size_t(y) * std::size_t(width)]);
		}
		return image;
	}

	/** Where the pictures of the tests go: a folder of the build. */
	inline std::filesystem::path folder()
	{
		return std::filesystem::path(ZELK2_FRAME_FOLDER);
	}

	/** The image as an 8-bit RGBA PNG file. */
	inline std::string encodePng(const Image& image)
	{
		return PngTesting::encodeRgba(image.width, image.height, image.pixels.data());
	}

	/** Writes `image` to `<folder>/<name>.png`; returns the path (empty when it cannot be written). */
	inline std::string writePng(const Image& image, const std::string& name)
	{
		std::error_code error;
		std::filesystem::create_directories(folder(), error);
		const std::filesystem::path path = folder() / (name + ".png");
		const std::string bytes = encodePng(image);
		std::FILE* file = std::fopen(path.c_str(), "wb");
		if (file == nullptr) {
			return {};
		}
		const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
		return (std::fclose(file) == 0 && written ? path.string() : std::string());
	}

	/** How `captured` differs from `expected`: pixels whose colour channels differ by more than `tolerance`, the first of them. */
	struct Difference
	{
		std::size_t count = 0;
		std::int32_t firstX = -1;
		std::int32_t firstY = -1;
		Pixel captured = 0;
		Pixel expected = 0;
	};

	/**
		Compares the colour of every pixel (alpha is not compared: the window's alpha is whatever
		the blending left). Writes `<name>.png` always, and `<name>.expected.png` when they differ.
	*/
	inline Difference compare(const Image& captured, const Image& expected, const std::string& name, std::uint8_t tolerance = 0)
	{
		Difference difference;
		writePng(captured, name);
		if (captured.width != expected.width || captured.height != expected.height) {
			difference.count = std::size_t(-1);
		} else {
			for (std::int32_t y = 0; y < captured.height; y++) {
				for (std::int32_t x = 0; x < captured.width; x++) {
					const Pixel a = captured.at(x, y);
					const Pixel b = expected.at(x, y);
					bool differs = false;
					for (int shift = 0; shift < 24; shift += 8) {
						const int channelA = int((a >> shift) & 0xFF);
						const int channelB = int((b >> shift) & 0xFF);
						differs = differs || (channelA > channelB ? channelA - channelB : channelB - channelA) > tolerance;
					}
					if (differs) {
						if (difference.count == 0) {
							difference.firstX = x;
							difference.firstY = y;
							difference.captured = a;
							difference.expected = b;
						}
						difference.count++;
					}
				}
			}
		}
		if (difference.count != 0) {
			writePng(expected, name + ".expected");
		}
		return difference;
	}
}
