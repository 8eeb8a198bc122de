#pragma once

#include "Vorn/Base/TimeStamp.h"

#include <cstdint>

namespace Vorn
{
	/**
		Frame statistics for the game's performance overlay. While the switch is on, the run loop
		times each phase of every frame and folds the times in here once the frame is over; every
		PublicationInterval seconds the averages, the longest frame, the render counters, the named
		sections (among them "GPU", the draw's time on the graphics device, which the rendering backend
		adds through RHI::GpuTiming) and the resident memory
		are published for the overlay to read. With the switch off nothing is timed or accumulated.

		Process-wide; main thread only (the overlay reads the published record in the same loop).
	*/
	class FrameStatistics
	{
	public:
		/** The timed phases of a frame, in the order of the accumulators and the published averages. */
		enum class Phase : std::uint32_t
		{
			BeginFrame = 0,
			Update,
			EndFrame,
			Visit,
			Draw,
			Audio,
			PostRender,
			Present,
			Wait,

			Count
		};

		static constexpr std::uint32_t PhaseCount = std::uint32_t(Phase::Count);
		static constexpr std::uint32_t MaxSections = 8;
		/** Seconds between two publications. */
		static constexpr float PublicationInterval = 0.5f;
		/** The section that the GPU time of the draw goes to. */
		static constexpr const char GpuSectionName[] = "GPU";

		/** One frame's phase durations, in seconds. */
		struct PhaseTimings
		{
			float seconds[PhaseCount] = {};

			float& operator[](Phase phase) noexcept
			{
				return seconds[std::uint32_t(phase)];
			}
			float operator[](Phase phase) const noexcept
			{
				return seconds[std::uint32_t(phase)];
			}
		};

		/** A named measurement that is not a phase, accumulated over the frames of one publication window. */
		struct Section
		{
			/** Compared by pointer first, then as text; must outlive the section. */
			const char* name = nullptr;
			/** Milliseconds. */
			double total = 0.0;
			float maximum = 0.0f;
			/** Frames that added to the section. */
			std::uint32_t count = 0;
			std::uint8_t flag = 0;
			/** Added to in the current frame; counted when the frame is folded in. */
			bool pending = false;
		};

		struct PublishedSection
		{
			const char* name = nullptr;
			/** Milliseconds per frame that added to the section. */
			float average = 0.0f;
			float maximum = 0.0f;
			std::uint8_t flag = 0;
		};

		/** What the overlay reads. Times are in milliseconds. */
		struct Published
		{
			/** Grows by one with each publication that had frames. */
			std::uint32_t publicationNumber = 0;
			/** Frames of the last window. */
			std::uint32_t frames = 0;
			float averageFrame = 0.0f;
			float longestFrame = 0.0f;
			float phaseAverages[PhaseCount] = {};
			/** Draw calls and drawn commands per frame (see RenderQueue::DrawCounters). */
			float renderCounterAverages[2] = {};
			/** Bytes; 0 when the system does not tell. */
			std::uint64_t residentMemory = 0;
			std::uint64_t reserved = 0;
			PublishedSection sections[MaxSections];
			std::uint32_t sectionCount = 0;
		};

		FrameStatistics() = delete;

		/** The switch; off at start. */
		static bool IsEnabled() noexcept;
		/**
			Turns the statistics on or off and starts afresh: no sections, render counters zeroed. The
			render queue counts draws while the switch is on. The run loop picks the switch up at the
			start of the next frame, so a change takes effect after at most one frame.
		*/
		static void SetEnabled(bool enabled) noexcept;

		/**
			Folds one timed frame into the accumulators (`frameDuration` in seconds, the frame timer's),
			counts the sections added to during it and publishes when PublicationInterval has passed
			since the last publication. Does nothing while the switch is off.
		*/
		static void Accumulate(const PhaseTimings& timings, float frameDuration) noexcept;
		/**
			Starts the statistics afresh, for a switch just turned on: the window begins now with no
			frames, sums, sections or render counts, and the published record is cleared, its
			publication number advanced by one so that a reader takes it for new.
		*/
		static void Restart() noexcept;
		/** Publishes the accumulated window (when it has frames) and starts a new one. */
		static void Publish() noexcept;
		static const Published& GetPublished() noexcept;

		/**
			Adds `milliseconds` to the section `name` for the current frame, creating the section when
			it is not in use yet. Once all MaxSections are in use, a new name is ignored.
		*/
		static void AddToSection(const char* name, double milliseconds) noexcept;
		/** Frames folded into the current window. */
		static std::uint32_t GetAccumulatedFrameCount() noexcept;
		/** The sections of the current window: `count` of them. */
		static const Section* GetSections(std::uint32_t& count) noexcept;

		/** Test seam: the file that resident memory is read from ("/proc/self/statm"); null restores it. */
		static void SetMemoryStatusPath(const char* path) noexcept;
	};
}
