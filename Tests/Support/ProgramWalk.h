#pragma once

// A run of the real program (ProgramDriver.h) written as a list of steps rather than a state
// machine of the test's own. Every frame the walk tries its current step; a step is tried once a
// frame until it says it is done, and the next one is first tried in the frame after. A step waits
// for what it needs (a screen, a section, a level, a frame count of its own) and then acts through
// the driver's context: keys, text, touches, captures, reports. A step that waits longer than its
// limit reports "gave up waiting: <name>" and ends the run; the run ends once the last step is done.
//
//   Testing::ProgramWalk walk;
//   Testing::MenuProgram::IntoCustomLevel(walk);            // the game's steps into a level
//   walk.add("a second in the level", [](Testing::DriverContext& context, std::int32_t frame) {
//       if (frame < 60) {
//           return false;                                    // `frame` is 1 in the step's first frame
//       }
//       context.capture("level");
//       return true;
//   });
//   const Testing::ProgramDriver::Result result = walk.run(driver);
//
// Everything a step captures by reference lives in the driver's child process, which runs the
// walk: the test reads what happened from the result's reports and captures, never from its own
// variables. The game's steps from the start-up into a level (the settled main menu, the keys
// from it to a custom level, a level with its players) are in Tests/Zelk2/UI/Menu/MenuProgramData.h.

#include "ProgramDriver.h"

#include <Main/GameEventHandler.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace Testing
{
	class ProgramWalk
	{
	public:
		/** Returns true when the step is done; `frame` counts the frames it has been tried, 1 in the first. */
		using Step = std::function<bool(DriverContext& context, std::int32_t frame)>;

		/** The limit of a step that never gives up: the driver's frame limit ends its wait. */
		static constexpr std::int32_t NoLimit = std::numeric_limits<std::int32_t>::max();

		/** `patience`: how many frames a step added without a limit of its own may wait. */
		explicit ProgramWalk(std::int32_t patience = NoLimit) : _patience(patience) {}

		/** A step (a step may add steps: they come after the last one). */
		void add(std::string name, Step step, std::optional<std::int32_t> limit = {})
		{
			_steps.push_back({std::move(name), std::move(step), limit.value_or(_patience)});
		}

		/** Waits until `ready` holds. */
		void waitFor(std::string name, std::function<bool(GameEventHandler&)> ready, std::optional<std::int32_t> limit = {})
		{
			add(std::move(name), [ready = std::move(ready)](DriverContext& context, std::int32_t) { return ready(context.root()); }, limit);
		}
		/** Lets `frames` frames pass. */
		void wait(std::int32_t frames)
		{
			add("wait", [frames](DriverContext&, std::int32_t frame) { return frame > frames; });
		}
		void act(std::function<void(DriverContext&)> action)
		{
			add("act", [action = std::move(action)](DriverContext& context, std::int32_t) {
				action(context);
				return true;
			});
		}
		/** A key held for two frames, then two frames of rest. */
		void tap(std::int32_t key, std::int32_t times = 1)
		{
			for (std::int32_t i = 0; i < times; i++) {
				add("tap", [key](DriverContext& context, std::int32_t frame) {
					if (frame == 1) {
						context.pressKey(key);
					} else if (frame == 3) {
						context.releaseKey(key);
					}
					return frame >= 5;
				});
			}
		}
		/** A section change: the key, then the transition's frames. */
		void open(std::int32_t key)
		{
			tap(key);
			wait(24);
		}
		/**
			Lets go of `key`, which the step before pressed in its last frame, two frames after it went
			down; the next step comes in the fourth frame after the press.
		*/
		void release(std::int32_t key)
		{
			add("release", [key](DriverContext& context, std::int32_t frame) {
				if (frame == 2) {
					context.releaseKey(key);
				}
				return frame >= 3;
			});
		}
		/**
			Taps the keys `next` names until it answers 0: each answer is the key that brings the
			program one step nearer to where the step leads (-1 while there is nothing to press yet).
			A key is held for two frames and the next is asked for six frames after it is let go.
		*/
		void keysToward(std::string name, std::function<std::int32_t(DriverContext&)> next, std::optional<std::int32_t> limit = {})
		{
			add(std::move(name), [next = std::move(next), pressed = std::int32_t(0), since = std::int32_t(0)](DriverContext& context, std::int32_t) mutable {
				if (pressed != 0) {
					since++;
					if (since == 2) {
						context.releaseKey(pressed);
					}
					if (since < 8) {
						return false;
					}
					pressed = 0;
				}
				const std::int32_t key = next(context);
				if (key == 0) {
					return true;
				}
				if (key > 0) {
					context.pressKey(key);
					pressed = key;
					since = 0;
				}
				return false;
			}, limit);
		}
		/**
			Waits until the current screen is `age` frames old: frames captured at the same age of a
			screen are alike, whatever the start-up before it took.
		*/
		void untilScreenAge(std::int32_t age, std::optional<std::int32_t> limit = {})
		{
			add("screen age " + std::to_string(age), [this, age](DriverContext&, std::int32_t) { return _frame - _screenAt >= age; }, limit);
		}

		/** What the driver calls at the start of every frame. */
		void frame(DriverContext& context)
		{
			_frame = context.frame();
			if (const Zelk2::IScreenHandler* screen = context.root().GetCurrentHandler().get(); screen != _screen) {
				_screen = screen;
				_screenAt = _frame;
			}
			if (_steps.empty()) {
				context.quit();
				return;
			}
			// A deque keeps the step in place while it adds steps of its own.
			Entry& entry = _steps.front();
			_tried++;
			if (entry.step(context, _tried)) {
				_steps.pop_front();
				_tried = 0;
				return;
			}
			if (_tried > entry.limit) {
				context.report("gave up waiting: " + entry.name);
				context.quit();
			}
		}

		/** Runs the program with `driver`, the walk taking each frame. */
		ProgramDriver::Result run(ProgramDriver& driver)
		{
			return driver.run([this](DriverContext& context) { frame(context); });
		}

	private:
		struct Entry
		{
			std::string name;
			Step step;
			std::int32_t limit;
		};
		std::deque<Entry> _steps;
		std::int32_t _patience;
		std::int32_t _tried = 0;
		std::int32_t _frame = 0;
		const Zelk2::IScreenHandler* _screen = nullptr;
		std::int32_t _screenAt = 0;
	};
}
