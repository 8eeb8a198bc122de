#pragma once

// The device's own clock at marks between the passes of a frame, for the benchmarks that tell how
// long each pass takes: timestamp queries written into the frame as it is recorded, read back after
// it was presented. The OpenGL build writes them with glQueryCounter (PassTiming/GL.cpp), the Vulkan
// build with vkCmdWriteTimestamp into the frame's command buffer (PassTiming/Vulkan.cpp); the
// benchmark's .cmake compiles the file of the configured renderer. On the software rasterisers a
// timestamp is taken when the rasteriser reaches it, so the difference between two marks is the
// device's time for what was drawn between them. Main thread only.

#include <cstdint>
#include <vector>

namespace Benchmarks::PassTiming
{
	/** Marks a frame holds at most; later ones are dropped. */
	constexpr std::uint32_t MaxMarks = 64;

	/** Writes a mark into the frame being drawn: the device's time when it has drawn everything queued so far. */
	void Mark();
	/**
		After the frame with the marks was presented: the marks' times in nanoseconds, the first at 0,
		waiting for the device when it has not reached them yet. Forgets the marks. False when the
		device cannot write timestamps or the frame had fewer than two.
	*/
	bool Read(std::vector<double>& nanoseconds);
	/** Frees the queries; while the device still exists. */
	void Dispose();
}
