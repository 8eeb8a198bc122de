#pragma once

// Time for the tests of the multiplayer services, without waiting for it: the clock seam reads a
// counter that the test moves, and the service pause seam (ServicePause) moves that counter on by
// each pause instead of sleeping. A stepped pause also holds the thread until the test lets it go,
// so that a test can look at a service between two of its steps. `FakeClock` holds the clock seam,
// `PauseDriver` the pause seam that moves it, stepping a thread pause by pause when asked.

#include <Vorn/Base/Clock.h>
#include <Zelk2/Multiplayer/ServicePause.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

namespace MultiplayerTesting
{
	/** The clock seam's counter while it lives, in nanoseconds from a point far from zero. */
	class FakeClock
	{
	public:
		FakeClock()
		{
			Ticks() = 1000000000000ull;
			Vorn::Clock::SetCounterSource([] { return Ticks().load(); });
		}
		~FakeClock()
		{
			Vorn::Clock::SetCounterSource(nullptr);
		}
		FakeClock(const FakeClock&) = delete;
		FakeClock& operator=(const FakeClock&) = delete;

		static void Advance(std::uint64_t milliseconds)
		{
			Ticks() += milliseconds * 1000000;
		}
		static std::uint64_t NowMs()
		{
			return Ticks().load() / 1000000;
		}

	private:
		static std::atomic<std::uint64_t>& Ticks()
		{
			static std::atomic<std::uint64_t> ticks{0};
			return ticks;
		}
	};

	/**
		The service pause seam while it lives: every pause moves the FakeClock on by its length. Free,
		it returns at once; stepped, it waits until Step() lets it through. One service thread at a time
		is stepped.
	*/
	class PauseDriver
	{
	public:
		explicit PauseDriver(bool stepped) : _free(!stepped)
		{
			Current().store(this);
			Zelk2::Multiplayer::ServicePause::SetPauseFunction([](std::int32_t milliseconds) { Current().load()->OnPause(milliseconds); });
		}
		~PauseDriver()
		{
			Run();
			Zelk2::Multiplayer::ServicePause::SetPauseFunction(nullptr);
			Current().store(nullptr);
		}
		PauseDriver(const PauseDriver&) = delete;
		PauseDriver& operator=(const PauseDriver&) = delete;

		/** Waits until a thread is held in its next pause; false after ten seconds. */
		bool WaitUntilHeld()
		{
			std::unique_lock<std::mutex> lock(_mutex);
			return _changed.wait_for(lock, std::chrono::seconds(10), [this] { return _held > 0 && _allowance == 0; });
		}

		/** Lets `count` pauses end, then waits until the thread is held in the one after; false when it is not within ten seconds. */
		bool Step(std::uint64_t count)
		{
			std::unique_lock<std::mutex> lock(_mutex);
			if (!_changed.wait_for(lock, std::chrono::seconds(10), [this] { return _held > 0 && _allowance == 0; })) {
				return false;
			}
			const std::uint64_t target = _entered + count;
			_allowance += count;
			_changed.notify_all();
			return _changed.wait_for(lock, std::chrono::seconds(10), [&] { return _entered == target && _held > 0 && _allowance == 0; });
		}

		/**
			Frees the pauses when it goes: declared after the service object, it goes first, so that a
			service stopped at the end of a test (or by a failed assertion) is never held in a pause.
		*/
		class FreeOnExit
		{
		public:
			explicit FreeOnExit(PauseDriver& driver) : _driver(driver) {}
			~FreeOnExit()
			{
				_driver.Run();
			}
			FreeOnExit(const FreeOnExit&) = delete;
			FreeOnExit& operator=(const FreeOnExit&) = delete;

		private:
			PauseDriver& _driver;
		};

		/**
			Stops a service whose thread is held in a pause: `stop` runs on a thread of its own until
			`isStopping` says the stop is seen, then the pauses are freed; the thread begins no other step.
		*/
		template<class Stop, class IsStopping>
		void StopWhileHeld(Stop&& stop, IsStopping&& isStopping)
		{
			std::thread stopper(std::forward<Stop>(stop));
			while (!isStopping()) {
				std::this_thread::yield();
			}
			Run();
			stopper.join();
		}

		/** From now on every pause returns at once. */
		void Run()
		{
			std::lock_guard<std::mutex> lock(_mutex);
			_free = true;
			_changed.notify_all();
		}

		/** Pauses begun so far. */
		std::uint64_t Entered()
		{
			std::lock_guard<std::mutex> lock(_mutex);
			return _entered;
		}

	private:
		static std::atomic<PauseDriver*>& Current()
		{
			static std::atomic<PauseDriver*> current{nullptr};
			return current;
		}

		void OnPause(std::int32_t milliseconds)
		{
			FakeClock::Advance(std::uint64_t(milliseconds));
			std::unique_lock<std::mutex> lock(_mutex);
			_entered++;
			_held++;
			_changed.notify_all();
			_changed.wait(lock, [this] { return _free || _allowance > 0; });
			if (!_free) {
				_allowance--;
			}
			_held--;
			_changed.notify_all();
		}

		std::mutex _mutex;
		std::condition_variable _changed;
		bool _free;
		std::uint64_t _allowance = 0;
		std::uint64_t _entered = 0;
		std::uint32_t _held = 0;
	};
}
