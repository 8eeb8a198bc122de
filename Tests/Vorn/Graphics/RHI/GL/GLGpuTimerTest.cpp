/*
 * Tests the GPU timer in two ways: with fake query functions that need no GL context, and once on
 * a real window in a child process. A frame is Begin() followed by End(); Begin() collects results
 * that have arrived and passes them to the frame statistics as the "GPU" section before it opens
 * the next query. The timer's state and the statistics are static, so the fixture resets them
 * around each test. The fake decides when results arrive, which makes late and lost answers
 * repeatable.
 */
#include <Vorn/Graphics/RHI/GL/GLGpuTimer.h>

#include "Vorn/Backends/SdlTestSupport.h"

#include <Vorn/FrameStatistics.h>
#include <Vorn/Graphics/RHI/RenderBackend.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using Vorn::FrameStatistics;
using Vorn::RHI::GL::GLGpuTimer;

namespace
{
	/** OpenGL's query calls played by the test: queries are numbered from 1, results come when the test says. */
	struct FakeQueries
	{
		std::uint32_t nextId = 1;
		int generated = 0;
		int deleted = 0;
		std::vector<std::uint32_t> begun;
		int ended = 0;
		// One flag and one duration serve all queries: setting the flag makes every query in
		// flight answer at once, with the same result.
		bool available = false;
		std::uint32_t resultNanoseconds = 0;
		bool openQuery = false;
		int misuse = 0;
	};
	// Kept outside the fixture because the lambdas below capture nothing and can reach their state
	// only this way.
	FakeQueries fake;

	const GLGpuTimer::QueryFunctions FakeFunctions = {
		[](std::int32_t count, std::uint32_t* ids) {
			// Counts calls and not ids, so a batch of four queries adds one; deletions are counted
			// likewise.
			fake.generated++;
			for (std::int32_t i = 0; i < count; i++) {
				ids[i] = fake.nextId++;
			}
		},
		[](std::int32_t, const std::uint32_t*) { fake.deleted++; },
		[](std::uint32_t target, std::uint32_t id) {
			// GL allows one open GL_TIME_ELAPSED query at a time. Beginning a second, ending none
			// or using another target raises `misuse`, which the tests expect to stay 0.
			fake.misuse += (target != GL_TIME_ELAPSED || fake.openQuery);
			fake.openQuery = true;
			fake.begun.push_back(id);
		},
		[](std::uint32_t target) {
			fake.misuse += (target != GL_TIME_ELAPSED || !fake.openQuery);
			fake.openQuery = false;
			fake.ended++;
		},
		[](std::uint32_t, std::uint32_t name, std::uint32_t* value) {
			*value = (name == GL_QUERY_RESULT_AVAILABLE ? std::uint32_t(fake.available) : fake.resultNanoseconds);
		},
	};

	class GLGpuTimerTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			fake = FakeQueries{};
			GLGpuTimer::SetQueryFunctions(&FakeFunctions);
			FrameStatistics::SetEnabled(true);
		}

		void TearDown() override
		{
			// Must come before the fakes are removed: queries left by the test are deleted through
			// them, and these tests have no GL context for real calls.
			GLGpuTimer::Dispose();
			GLGpuTimer::SetQueryFunctions(nullptr);
			FrameStatistics::SetEnabled(false);
		}

		static void frame()
		{
			GLGpuTimer::Begin();
			GLGpuTimer::End();
		}

		static const FrameStatistics::Section* gpuSection()
		{
			std::uint32_t count = 0;
			const FrameStatistics::Section* sections = FrameStatistics::GetSections(count);
			for (std::uint32_t i = 0; i < count; i++) {
				if (std::strcmp(sections[i].name, "GPU") == 0) {
					return &sections[i];
				}
			}
			return nullptr;
		}
	};

	TEST_F(GLGpuTimerTest, ArrivedResultsGoToTheGpuSection)
	{
		frame();
		EXPECT_EQ(fake.generated, 1);
		EXPECT_EQ(GLGpuTimer::GetState(), GLGpuTimer::State::Running);
		EXPECT_EQ(fake.begun, (std::vector<std::uint32_t>{1}));
		EXPECT_EQ(GLGpuTimer::GetQueriesInFlight(), 1u);
		// The section appears with the first result, so the lookup gives null until then.
		EXPECT_EQ(gpuSection(), nullptr);

		// The next frames find nothing yet and keep the queries in turn.
		frame();
		frame();
		EXPECT_EQ(fake.begun, (std::vector<std::uint32_t>{1, 2, 3}));
		EXPECT_EQ(gpuSection(), nullptr);

		// All three results have arrived: each goes to the section, then the next query is begun.
		fake.available = true;
		fake.resultNanoseconds = 2'500'000;
		frame();
		const FrameStatistics::Section* section = gpuSection();
		ASSERT_NE(section, nullptr);
		// Three results of 2,500,000 ns are 2.5 ms each, together 7.5: totals are in milliseconds.
		EXPECT_DOUBLE_EQ(section->total, 7.5);
		EXPECT_TRUE(section->pending);
		// The total is still pending, so the maximum has not taken it in yet.
		EXPECT_EQ(section->maximum, 0.0f);
		EXPECT_EQ(fake.begun.back(), 4u);
		// The three old queries were collected before query 4 was begun, leaving that one alone in
		// flight.
		EXPECT_EQ(GLGpuTimer::GetQueriesInFlight(), 1u);
		frame();
		EXPECT_EQ(fake.begun.back(), 1u) << "the four queries are used in turn";
		EXPECT_EQ(fake.misuse, 0);
	}

	TEST_F(GLGpuTimerTest, QueriesThatNeverAnswerAreMadeAnewAfter120BusyFrames)
	{
		for (int i = 0; i < 4; i++) {
			frame();
		}
		EXPECT_EQ(GLGpuTimer::GetQueriesInFlight(), 4u);

		// From the fifth frame on every query is in flight: nothing is timed, nothing is ended.
		for (std::uint32_t busy = 1; busy < 120; busy++) {
			frame();
			ASSERT_EQ(GLGpuTimer::GetBusyFrames(), busy);
		}
		EXPECT_EQ(fake.begun.size(), 4u);
		// A frame whose Begin() opened no query must not end one, so the count stays at the four
		// real pairs.
		EXPECT_EQ(fake.ended, 4);
		EXPECT_EQ(fake.deleted, 0);
		EXPECT_EQ(GLGpuTimer::GetState(), GLGpuTimer::State::Running);

		// The 120th busy frame deletes the queries and only that; new ones wait for the following
		// Begin().
		frame();
		EXPECT_EQ(fake.deleted, 1);
		EXPECT_EQ(GLGpuTimer::GetState(), GLGpuTimer::State::None);

		// The next frame makes four new queries and times again.
		frame();
		EXPECT_EQ(fake.generated, 2);
		// Ids 1 to 4 belonged to the deleted batch, so 5 is the first query of the new one.
		EXPECT_EQ(fake.begun.back(), 5u);
		EXPECT_EQ(GLGpuTimer::GetQueriesInFlight(), 1u);
		EXPECT_EQ(GLGpuTimer::GetBusyFrames(), 0u);
		EXPECT_EQ(fake.misuse, 0);
	}

	TEST_F(GLGpuTimerTest, DisposeClosesAndDeletesTheQueries)
	{
		GLGpuTimer::Dispose();
		EXPECT_EQ(fake.deleted, 0) << "nothing to delete before the first frame";

		GLGpuTimer::Begin();
		// Dispose() arrives between Begin() and End(), so it has to end the open query itself
		// before deleting the batch.
		GLGpuTimer::Dispose();
		EXPECT_EQ(fake.ended, 1);
		EXPECT_EQ(fake.deleted, 1);
		EXPECT_EQ(GLGpuTimer::GetState(), GLGpuTimer::State::None);
		GLGpuTimer::End();
		EXPECT_EQ(fake.ended, 1) << "no query is open any more";
		EXPECT_EQ(fake.misuse, 0);
	}

	TEST(GLGpuTimerOnDeviceTest, MeasuresTheDrawWithTimerQueries)
	{
		SdlTesting::useX11();
		SdlTesting::runInChild([]() {
			Testing::LogCapture log;
			auto device = SdlTesting::makeWindow(64, 64);
			ASSERT_TRUE(device->isValid()) << (log.records().empty() ? std::string() : log.records().back().message);
			FrameStatistics::SetEnabled(true);
			auto drawUntilAResultArrives = [&]() -> const FrameStatistics::Section* {
				// The bound turns a driver that never answers into a failed test instead of an
				// endless loop.
				for (int i = 0; i < 200; i++) {
					Vorn::RHI::GpuTiming::Begin();
					glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
					glClear(GL_COLOR_BUFFER_BIT);
					Vorn::RHI::GpuTiming::End();
					device->update();
					std::uint32_t count = 0;
					const FrameStatistics::Section* sections = FrameStatistics::GetSections(count);
					// Any section ends the search; the name is checked by the caller.
					if (count != 0) {
						return &sections[0];
					}
				}
				return nullptr;
			};
			const FrameStatistics::Section* section = drawUntilAResultArrives();
			ASSERT_NE(section, nullptr) << "no timer result arrived in 200 frames";
			EXPECT_STREQ(section->name, "GPU");
			EXPECT_TRUE(section->pending);

			// llvmpipe answers the first query of a context with a time stamp rather than a duration;
			// the results after it are durations of the clear.
			FrameStatistics::SetEnabled(true);
			// This search relies on the sections having been emptied by enabling the statistics
			// again; otherwise it would return the first result at once.
			section = drawUntilAResultArrives();
			ASSERT_NE(section, nullptr);
			EXPECT_GT(section->total, 0.0);
			// The total is in milliseconds, so the accepted range ends at one second.
			EXPECT_LT(section->total, 1000.0);
			EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
			// Called while the window and its context still exist, because deleting the real
			// queries needs them.
			Vorn::RHI::GpuTiming::Dispose();
			EXPECT_EQ(GLGpuTimer::GetState(), GLGpuTimer::State::None);
		});
	}
}
