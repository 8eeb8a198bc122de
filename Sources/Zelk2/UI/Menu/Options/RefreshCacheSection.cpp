/*
 * Runs the cache refresh on a worker thread while the main thread draws a message. Showing the
 * section starts the worker once, the worker sets an atomic flag as its last step, and the next
 * update that sees the flag plays a sound and leaves. A failed start sets the same flag, so both
 * outcomes leave by one path. The destructor joins the thread, because the worker holds a raw
 * pointer to the section.
 */
#include "Zelk2/UI/Menu/Options/RefreshCacheSection.h"

#include "Shared/Base/Log.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"
#include "Zelk2/Compatibility/ConversionProgress.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Core/MainMenu.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"

namespace Zelk2::UI::Menu
{
	namespace
	{
		bool runThread(Vorn::Thread& thread, Vorn::Thread::ThreadFuncDelegate function, void* argument)
		{
			return thread.Run(function, argument);
		}

		std::atomic<RefreshCacheSection::WorkerStarter> workerStarter{&runThread};
	}

	void RefreshCacheSection::SetWorkerStarter(WorkerStarter starter) noexcept
	{
		workerStarter.store(starter != nullptr ? starter : &runThread);
	}

	RefreshCacheSection::RefreshCacheSection() : _done(false), _started(false), _rootController(nullptr) {}

	RefreshCacheSection::~RefreshCacheSection()
	{
		// The worker may still convert when the menu is torn down: it holds this section until it ends.
		static_cast<void>(_thread.Join());
	}

	void RefreshCacheSection::OnShow(IMenuContainer* root)
	{
		// Stored before the early return, so a repeated show still updates the container without
		// starting a second worker.
		_root = root;
		if (_started) {
			return;
		}
		// Set before the start is tried, so a failed start is not repeated by a later show.
		_started = true;
		// Taken here, on the main thread: the worker never touches the container, which may hide this section meanwhile.
		MainMenu* mainMenu = (root != nullptr ? root->As<MainMenu>() : nullptr);
		_rootController = (mainMenu != nullptr ? mainMenu->GetRootController() : nullptr);
		Vorn::Thread thread;
		if (!workerStarter.load()(thread, OnWorker, this)) {
			LOGE("Cannot start the cache refresh; the section is left");
			_done.store(true, std::memory_order_release);
			return;
		}
		// The worker may already be running here; that is fine, as it never reads _thread.
		_thread = std::move(thread);
	}

	void RefreshCacheSection::OnWorker(void* section)
	{
		Vorn::Thread::SetCurrentName("Cache refresh");
		auto* self = static_cast<RefreshCacheSection*>(section);
		// Without a controller the conversion is skipped and the worker goes on to prune the
		// shader cache.
		if (self->_rootController != nullptr) {
			self->_rootController->RefreshCacheLevels(true, Compatibility::ConversionProgress(nullptr, 0.0f, 1.0f));
		}
		std::uint32_t removed = 0;
		if (Vorn::BinaryShaderCache* cache = Vorn::RenderResources::GetBinaryShaderCache(); cache != nullptr) {
			removed = cache->Prune();
		}
		LOGI("Pruning binary shader cache (removed {} directories)...", removed);
		// The release store pairs with the acquire load in IsDone, so whoever sees true also sees
		// what the worker wrote before. It has to stay the last step.
		self->_done.store(true, std::memory_order_release);
	}

	void RefreshCacheSection::OnUpdate(float timeMult)
	{
		(void)timeMult;
		if (_root != nullptr && IsDone()) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
			_root->LeaveSection();
		}
	}

	void RefreshCacheSection::OnDraw(Canvas* canvas)
	{
		(void)canvas;
		if (_root == nullptr) {
			return;
		}
		const Vorn::Recti bounds = _root->GetContentBounds();
		const float centerX = float(bounds.X) + float(bounds.W) * 0.5f;
		const float top = float(bounds.Y + 31);
		const float bottom = float(bounds.Y + bounds.H - 42);
		// The message sits two fifths down the panel: with bounds at Y 0 and 200 high, top is 31,
		// bottom 158 and textY 81.8.
		const float textY = top + 0.4f * (bottom - top);
		DrawMenuPanel(_root, centerX, top, bottom);

		Vorn::I18n& i18n = Vorn::I18n::Get();
		std::int32_t charOffset = 0;
		_root->DrawStringShadow(i18n.GetTranslation("Refresh Cache"), charOffset, centerX, float(bounds.Y + 10), 700, Alignment::Center,
			Vorn::Colorf(0.46f, 0.46f, 0.46f, 0.5f), 0.9f, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f, 1.0f);
		_root->DrawStringShadow(i18n.GetTranslation("Processing of files in \f[c:#9e7056]\"Source\"\f[/c] directory..."), charOffset, centerX, textY, 700,
			Alignment::Center, Font::DefaultColor, 0.9f, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f);
		_root->DrawStringShadow(i18n.GetTranslation("Newly added levels and episodes will be available soon."), charOffset, centerX, textY + 24.0f, 700,
			Alignment::Top, Font::DefaultColor, 0.8f, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f);
	}

	void RefreshCacheSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		(void)event;
		(void)viewSize;
	}
}
