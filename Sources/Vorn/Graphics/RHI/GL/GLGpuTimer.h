#pragma once

#include <cstdint>

namespace Vorn::RHI::GL
{
	/**
		Measures how long the device takes to draw a frame with OpenGL timer queries. Four queries
		are used in turn, so a result is read only once the device says it is there and the frame
		never waits for it. When no result arrives for 120 frames in a row while all four queries
		are in flight, the queries are deleted and made anew. Results go to the frame statistics'
		"GPU" section.

		One context per process, main thread only: the state is static.
	*/
	class GLGpuTimer
	{
	public:
		static constexpr std::uint32_t QueryCount = 4;
		/** Frames that may find every query busy in a row before the queries are made anew. */
		static constexpr std::uint32_t MaxBusyFrames = 119;

		/** The OpenGL calls used, with OpenGL's signatures; tests put in their own to decide when results arrive. */
		struct QueryFunctions
		{
			void (*genQueries)(std::int32_t count, std::uint32_t* ids);
			void (*deleteQueries)(std::int32_t count, const std::uint32_t* ids);
			void (*beginQuery)(std::uint32_t target, std::uint32_t id);
			void (*endQuery)(std::uint32_t target);
			void (*getQueryObjectuiv)(std::uint32_t id, std::uint32_t name, std::uint32_t* value);
		};

		enum class State : std::uint8_t
		{
			None = 0,
			Running = 2,
		};

		GLGpuTimer() = delete;

		/** Collects the results that arrived, then opens a query around what follows unless all are in flight. */
		static void Begin() noexcept;
		/** Closes the query opened by Begin(), if any. */
		static void End() noexcept;
		/** Deletes the queries; the next Begin() makes new ones. Needs the context. */
		static void Dispose() noexcept;

		static State GetState() noexcept;
		static std::uint32_t GetQueriesInFlight() noexcept;
		/** Consecutive frames that found every query in flight. */
		static std::uint32_t GetBusyFrames() noexcept;

		/** Replaces the OpenGL calls; null restores OpenGL's. The table must outlive its use. */
		static void SetQueryFunctions(const QueryFunctions* functions) noexcept;
	};
}
