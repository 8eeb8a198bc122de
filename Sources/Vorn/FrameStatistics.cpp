/*
 * Averages frame timings over windows of about half a second and keeps the result for a reader to
 * pick up. Accumulate() adds a finished frame to the file-wide accumulators and calls Publish()
 * once the interval is over; Publish() turns the sums into averages in the published record and
 * empties the accumulators. AddToSection() has to come before the Accumulate() of its frame,
 * because that call turns a pending section into a counted one. The draw counters live in
 * RenderQueue, and Publish() zeroes them with the window so that their averages divide by matching
 * frames.
 */
#include "Vorn/FrameStatistics.h"

#include "Vorn/Graphics/RenderQueue.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace Vorn
{
	namespace
	{
		constexpr const char DefaultMemoryStatusPath[] = "/proc/self/statm";

		struct Accumulators
		{
			double phaseSums[FrameStatistics::PhaseCount] = {};
			double frameTimeSum = 0.0;
			float longestFrame = 0.0f;
			std::uint32_t frameCount = 0;
			TimeStamp lastPublication;
			FrameStatistics::Section sections[FrameStatistics::MaxSections];
			std::uint32_t sectionCount = 0;
		};

		bool enabled = false;
		Accumulators accumulators;
		FrameStatistics::Published published;
		const char* memoryStatusPath = DefaultMemoryStatusPath;

		void resetRenderCounters() noexcept
		{
			RenderQueue::DrawCounters& counters = RenderQueue::GetDrawCounters();
			counters.draws = 0.0;
			counters.commands = 0.0;
		}

		/** Resident set size in bytes; 0 when it cannot be read. */
		std::uint64_t readResidentMemory() noexcept
		{
			const long pageSize = ::sysconf(_SC_PAGESIZE);
			if (pageSize <= 0) {
				return 0;
			}
			std::FILE* file = std::fopen(memoryStatusPath, "r");
			if (file == nullptr) {
				return 0;
			}
			unsigned long size = 0;
			unsigned long resident = 0;
			std::uint64_t result = 0;
			// The second field counts resident pages, so 2500 pages of 4096 bytes give 10,240,000
			// bytes; a line without two numbers leaves the result 0.
			if (std::fscanf(file, "%lu %lu", &size, &resident) == 2) {
				result = std::uint64_t(pageSize) * resident;
			}
			std::fclose(file);
			return result;
		}
	}

	bool FrameStatistics::IsEnabled() noexcept
	{
		return enabled;
	}

	void FrameStatistics::SetEnabled(bool enable) noexcept
	{
		enabled = enable;
		RenderQueue::GetDrawCounters().enabled = enable;
		accumulators.sectionCount = 0;
		resetRenderCounters();
	}

	void FrameStatistics::Accumulate(const PhaseTimings& timings, float frameDuration) noexcept
	{
		if (!enabled) {
			return;
		}
		for (std::uint32_t i = 0; i < PhaseCount; i++) {
			accumulators.phaseSums[i] += double(timings.seconds[i]);
		}
		accumulators.frameTimeSum += double(frameDuration);
		if (frameDuration > accumulators.longestFrame) {
			accumulators.longestFrame = frameDuration;
		}
		accumulators.frameCount++;

		for (std::uint32_t i = 0; i < accumulators.sectionCount; i++) {
			Section& section = accumulators.sections[i];
			// Several adds within a frame count once: 2 ms and 3 ms in one frame and 4 ms in the
			// next give a total of 9 and a count of 2, so an average of 4.5 ms.
			if (section.pending) {
				section.count++;
				section.pending = false;
			}
		}

		if (TimeStamp::SecondsSince(accumulators.lastPublication) >= PublicationInterval) {
			Publish();
		}
	}

	void FrameStatistics::Publish() noexcept
	{
		if (accumulators.frameCount != 0) {
			published.publicationNumber++;
			published.frames = accumulators.frameCount;

			// For example, 30 frames adding up to 0.6 s give 0.6 / 30 * 1000 = 20 ms.
			const double inverse = 1.0 / double(accumulators.frameCount);
			published.averageFrame = float(accumulators.frameTimeSum * inverse * 1000.0);
			published.longestFrame = accumulators.longestFrame * 1000.0f;
			for (std::uint32_t i = 0; i < PhaseCount; i++) {
				published.phaseAverages[i] = float(accumulators.phaseSums[i] * inverse * 1000.0);
			}
			const RenderQueue::DrawCounters& counters = RenderQueue::GetDrawCounters();
			published.renderCounterAverages[0] = float(counters.draws * inverse);
			published.renderCounterAverages[1] = float(counters.commands * inverse);

			std::uint32_t copied = 0;
			for (std::uint32_t i = 0; i < accumulators.sectionCount; i++) {
				const Section& section = accumulators.sections[i];
				// A section added to only since the last Accumulate() still has a count of 0;
				// skipping it avoids a division by zero, and `copied` keeps the published entries
				// contiguous.
				if (section.count == 0) {
					continue;
				}
				PublishedSection& target = published.sections[copied++];
				target.name = section.name;
				target.average = float(section.total / double(section.count));
				target.maximum = section.maximum;
				target.flag = section.flag;
			}
			published.sectionCount = copied;

			published.residentMemory = readResidentMemory();
			published.reserved = 0;
		}

		// Runs for an empty window too, so the next interval is measured from this call.
		accumulators.lastPublication = TimeStamp::Now();
		accumulators.frameCount = 0;
		accumulators.frameTimeSum = 0.0;
		accumulators.longestFrame = 0.0f;
		for (double& sum : accumulators.phaseSums) {
			sum = 0.0;
		}
		resetRenderCounters();
		// The slots keep their old contents; AddToSection() resets a slot when it takes it again.
		accumulators.sectionCount = 0;
	}

	void FrameStatistics::Restart() noexcept
	{
		const std::uint32_t publicationNumber = published.publicationNumber;
		published = Published{};
		// A reader that keeps the last number it showed sees the cleared record as a new one.
		published.publicationNumber = publicationNumber + 1;
		accumulators = Accumulators{};
		accumulators.lastPublication = TimeStamp::Now();
		resetRenderCounters();
	}

	const FrameStatistics::Published& FrameStatistics::GetPublished() noexcept
	{
		return published;
	}

	void FrameStatistics::AddToSection(const char* name, double milliseconds) noexcept
	{
		Section* section = nullptr;
		for (std::uint32_t i = 0; i < accumulators.sectionCount; i++) {
			Section& candidate = accumulators.sections[i];
			// The pointer test comes first and also lets two null names match; strcmp is reached
			// only when both are non-null.
			if (candidate.name == name || (candidate.name != nullptr && name != nullptr && std::strcmp(candidate.name, name) == 0)) {
				section = &candidate;
				break;
			}
		}
		if (section == nullptr) {
			if (accumulators.sectionCount >= MaxSections) {
				return;
			}
			section = &accumulators.sections[accumulators.sectionCount++];
			*section = Section{};
			section->name = name;
		}
		section->total += milliseconds;
		section->maximum = 0.0f;
		section->flag = 0;
		section->pending = true;
	}

	std::uint32_t FrameStatistics::GetAccumulatedFrameCount() noexcept
	{
		return accumulators.frameCount;
	}

	const FrameStatistics::Section* FrameStatistics::GetSections(std::uint32_t& count) noexcept
	{
		count = accumulators.sectionCount;
		// Points into the live accumulators, so later adds and publications change what the caller
		// sees.
		return accumulators.sections;
	}

	void FrameStatistics::SetMemoryStatusPath(const char* path) noexcept
	{
		memoryStatusPath = (path != nullptr ? path : DefaultMemoryStatusPath);
	}
}
