#pragma once

// The cache refresh of the gameplay options: the legacy levels, episodes, tile sets and music
// converted again from the "Source" folder, and the binary shader cache pruned, on a worker thread
// while a waiting message is shown.

#include "Vorn/Base/TypeId.h"
#include "Vorn/Threading/Thread.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"

#include <atomic>

namespace Zelk2
{
	class IRootController;
}

namespace Zelk2::UI::Menu
{
	/**
		Starts its worker when shown and leaves by itself on the first update after the worker is done;
		neither Menu nor a touch leaves it earlier. Outside the main menu the worker only prunes the
		shader cache. A worker that cannot start is logged and the section leaves at once. The
		destructor waits for the worker. Main thread, but for the worker.
	*/
	class RefreshCacheSection : public MenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x5E0B7A3C94D1F268ull, MenuSection)

		RefreshCacheSection();
		~RefreshCacheSection() override;

		/** Starts the worker. */
		void OnShow(IMenuContainer* root) override;
		/** Leaves once the worker is done. */
		void OnUpdate(float timeMult) override;
		void OnDraw(Canvas* canvas) override;
		/** Does nothing: the section waits for its worker. */
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;

		bool IsDone() const noexcept
		{
			return _done.load(std::memory_order_acquire);
		}

		/** Starts `thread` with `function(argument)`; true when it runs. */
		using WorkerStarter = bool (*)(Vorn::Thread& thread, Vorn::Thread::ThreadFuncDelegate function, void* argument);
		/** Test seam: replaces starting the worker (a thread the platform may refuse); null restores Vorn::Thread::Run. */
		static void SetWorkerStarter(WorkerStarter starter) noexcept;

	private:
		/** Set by the worker when it has finished. */
		std::atomic<bool> _done;
		Vorn::Thread _thread;
		bool _started;
		/** The main menu's root controller, which converts; null in any other container. */
		IRootController* _rootController;

		static void OnWorker(void* section);
	};
}
