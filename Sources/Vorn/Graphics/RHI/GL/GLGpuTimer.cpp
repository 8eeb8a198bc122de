/*
 * Times the GPU's work on each frame with a ring of timer queries and adds the results to the
 * frame statistics some frames later. Begin() first collects finished results and then opens a
 * query if one is free; End() closes it and counts it as in flight. The two must be called in turn
 * around the frame's drawing, since GL allows one open elapsed-time query at a time.
 */
#include "Vorn/Graphics/RHI/GL/GLGpuTimer.h"

#include "Vorn/FrameStatistics.h"

#include <epoxy/gl.h>

namespace Vorn::RHI::GL
{
	namespace
	{
		// epoxy's entry points are resolved on first use, so they are called, never stored.
		const GLGpuTimer::QueryFunctions OpenGLQueryFunctions = {
			[](std::int32_t count, std::uint32_t* ids) { glGenQueries(count, ids); },
			[](std::int32_t count, const std::uint32_t* ids) { glDeleteQueries(count, ids); },
			[](std::uint32_t target, std::uint32_t id) { glBeginQuery(target, id); },
			[](std::uint32_t target) { glEndQuery(target); },
			[](std::uint32_t id, std::uint32_t name, std::uint32_t* value) { glGetQueryObjectuiv(id, name, value); },
		};

		const GLGpuTimer::QueryFunctions* functions = &OpenGLQueryFunctions;

		GLGpuTimer::State state = GLGpuTimer::State::None;
		std::uint32_t queries[GLGpuTimer::QueryCount] = {};
		// The oldest query in flight; those after it, wrapping round, are in flight too, and the
		// next free one follows them.
		std::uint32_t readIndex = 0;
		std::uint32_t inFlight = 0;
		std::uint32_t busyFrames = 0;
		bool queryOpen = false;

		void beginQuery() noexcept
		{
			busyFrames = 0;
			// With readIndex 3 and two in flight, the next query is (3 + 2) % 4 = 1.
			functions->beginQuery(GL_TIME_ELAPSED, queries[(readIndex + inFlight) % GLGpuTimer::QueryCount]);
			queryOpen = true;
		}
	}

	void GLGpuTimer::Begin() noexcept
	{
		if (state == State::None) {
			functions->genQueries(std::int32_t(QueryCount), queries);
			state = State::Running;
			readIndex = 0;
			inFlight = 0;
			beginQuery();
			return;
		}

		while (inFlight > 0) {
			std::uint32_t available = 0;
			functions->getQueryObjectuiv(queries[readIndex], GL_QUERY_RESULT_AVAILABLE, &available);
			// Results are taken oldest first, so the first one not ready ends the loop. Asking for
			// its value would make the CPU wait for the GPU.
			if (available == 0) {
				break;
			}
			std::uint32_t nanoseconds = 0;
			functions->getQueryObjectuiv(queries[readIndex], GL_QUERY_RESULT, &nanoseconds);
			readIndex = (readIndex + 1) % QueryCount;
			inFlight--;
			// Nanoseconds become milliseconds: 16,000,000 gives 16.0.
			FrameStatistics::AddToSection(FrameStatistics::GpuSectionName, double(nanoseconds) * 0.000001);
		}

		if (inFlight < QueryCount) {
			beginQuery();
		} else if (++busyFrames > MaxBusyFrames) {
			// Results that never come (a lost context, a driver that drops queries) must not stop the
			// measurement for good: start over with new queries.
			functions->deleteQueries(std::int32_t(QueryCount), queries);
			// Reached on the 120th busy frame in a row. That frame goes unmeasured; the next
			// Begin() generates queries, and beginQuery() sets busyFrames back to 0.
			state = State::None;
		}
	}

	void GLGpuTimer::End() noexcept
	{
		// On a frame where Begin() opened nothing there is nothing to end, and inFlight must not
		// grow.
		if (queryOpen) {
			functions->endQuery(GL_TIME_ELAPSED);
			inFlight++;
			queryOpen = false;
		}
	}

	void GLGpuTimer::Dispose() noexcept
	{
		if (state == State::None) {
			return;
		}
		// An open query is ended before its name is deleted, so none stays active in the context.
		if (queryOpen) {
			functions->endQuery(GL_TIME_ELAPSED);
			queryOpen = false;
		}
		functions->deleteQueries(std::int32_t(QueryCount), queries);
		state = State::None;
		readIndex = 0;
		inFlight = 0;
		busyFrames = 0;
	}

	GLGpuTimer::State GLGpuTimer::GetState() noexcept
	{
		return state;
	}

	std::uint32_t GLGpuTimer::GetQueriesInFlight() noexcept
	{
		return inFlight;
	}

	std::uint32_t GLGpuTimer::GetBusyFrames() noexcept
	{
		return busyFrames;
	}

	void GLGpuTimer::SetQueryFunctions(const QueryFunctions* table) noexcept
	{
		functions = (table != nullptr ? table : &OpenGLQueryFunctions);
	}
}
