/*
 * Runs the libcurl side of both session kinds: the one-time library set-up, the shared cache and
 * the worker of asynchronous sessions. Start() and Remove() only queue operations under _lock and
 * wake the worker, which applies them to the multi handle, drives the transfers and reports their
 * ends. Start() launches the worker when none is running, and the worker ends once nothing is
 * queued or active. A queued addition owns one reference to its request, which passes to _active
 * and is released when the transfer leaves it.
 */
#include "Shared/IO/Web/WebCURL.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileStream.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Haxel::IO
{
	namespace
	{
		std::atomic<unsigned int> libraryVersion{0};
		std::atomic<CURLSH*> shareHandle{nullptr};

		/** One lock for every kind of data in the shared cache. */
		std::mutex& GetShareLock()
		{
			static std::mutex lock;
			return lock;
		}

		// The access mode is ignored, so even two readers of the cache exclude each other.
		void LockShare(CURL*, curl_lock_data, curl_lock_access, void*)
		{
			GetShareLock().lock();
		}

		void UnlockShare(CURL*, curl_lock_data, void*)
		{
			GetShareLock().unlock();
		}

		bool InitializeLibrary()
		{
			CURLcode result = curl_global_init(CURL_GLOBAL_ALL);
			if (result != CURLE_OK) {
				LOGE("Failed to initialize libcurl library");
				return false;
			}
			// If the global set-up fails the version stays 0, which makes the version checks below
			// choose the oldest wait function.
			libraryVersion.store(curl_version_info(CURLVERSION_NOW)->version_num, std::memory_order_release);

			CURLSH* share = curl_share_init();
			if (share != nullptr) {
				// Requests on different threads use the cache, so it is dropped unless both lock
				// callbacks are in place. The handle then stays null and the set-up still counts
				// as successful.
				if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &LockShare) != CURLSHE_OK ||
					curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &UnlockShare) != CURLSHE_OK) {
					curl_share_cleanup(share);
				} else {
					curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
					curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
					shareHandle.store(share, std::memory_order_release);
				}
			}
			return true;
		}
	}

	// WebSessionBaseCURL

	WebSessionBaseCURL::WebSessionBaseCURL()
	{
		EnsureGlobalInitialized();
	}

	void WebSessionBaseCURL::EnsureGlobalInitialized()
	{
		// Runs once per process; sessions created meanwhile wait for it, and a failure is not
		// retried.
		[[maybe_unused]] static const bool initialized = InitializeLibrary();
	}

	unsigned int WebSessionBaseCURL::GetVersionNumber() noexcept
	{
		return libraryVersion.load(std::memory_order_acquire);
	}

	CURLSH* WebSessionBaseCURL::GetShareHandle() noexcept
	{
		return shareHandle.load(std::memory_order_acquire);
	}

	bool WebSessionBaseCURL::SetProxy(const WebProxySettings& proxy)
	{
		StoreProxy(proxy);
		return true;
	}

	// WebSessionCURL

	WebRequestImplPtr WebSessionCURL::CreateRequest(WebSession&, StringView url)
	{
		WebRefPtr<WebRequestCURL> request(new WebRequestCURL(*this, nullptr, {}, -1));
		request->DoStartPrepare(url);
		return request;
	}

	WebRequestImplPtr WebSessionCURL::CreateRequestAsync(WebSessionAsync&, StringView, WebRequestCallback&&, std::int32_t)
	{
		HX_LOG_AT(Assert, "Cannot be called in synchronous sessions");
		return nullptr;
	}

	// WebSessionAsyncCURL

	WebSessionAsyncCURL::WebSessionAsyncCURL() = default;

	WebSessionAsyncCURL::~WebSessionAsyncCURL()
	{
		{
			// Released before Wake(), which takes the same non-recursive lock.
			std::lock_guard<std::mutex> guard(_lock);
			_stop = true;
		}
		Wake();
		if (_hasThread) {
			// The worker holds a reference while it runs, so the last one may be dropped by the worker
			// itself on its way out; it cannot wait for its own end.
			if (::pthread_equal(_thread, ::pthread_self())) {
				::pthread_detach(_thread);
			} else {
				::pthread_join(_thread, nullptr);
			}
			_hasThread = false;
		}
		// No worker loop is running any more, so the containers are used without the lock. Easy
		// handles leave the multi handle before it is cleaned up.
		for (auto& [handle, request] : _active) {
			curl_multi_remove_handle(_multiHandle, handle);
			request->Release();
		}
		_active.clear();
		for (PendingOperation& operation : _pending) {
			// Removals took no reference, so there is none to give back.
			if (operation.Add) {
				operation.Request->Release();
			}
		}
		_pending.clear();
		if (_multiHandle != nullptr) {
			curl_multi_cleanup(_multiHandle);
			_multiHandle = nullptr;
		}
	}

	WebRequestImplPtr WebSessionAsyncCURL::CreateRequest(WebSession&, StringView)
	{
		HX_LOG_AT(Assert, "Cannot be called in asynchronous sessions");
		return nullptr;
	}

	WebRequestImplPtr WebSessionAsyncCURL::CreateRequestAsync(WebSessionAsync&, StringView url, WebRequestCallback&& callback, std::int32_t tag)
	{
		{
			std::lock_guard<std::mutex> guard(_lock);
			// Made with the first request, under the lock, so that concurrent callers end up with
			// the same multi handle.
			if (_multiHandle == nullptr) {
				_multiHandle = curl_multi_init();
			}
			if (_multiHandle == nullptr) {
				HX_LOG_AT(Assert, "curl_multi_init() failed");
				return nullptr;
			}
		}
		WebRefPtr<WebRequestCURL> request(new WebRequestCURL(*this, this, std::move(callback), tag));
		request->DoStartPrepare(url);
		return request;
	}

	void* WebSessionAsyncCURL::GetNativeHandle()
	{
		std::lock_guard<std::mutex> guard(_lock);
		return _multiHandle;
	}

	bool WebSessionAsyncCURL::IsWorkerRunning()
	{
		std::lock_guard<std::mutex> guard(_lock);
		return _running;
	}

	void WebSessionAsyncCURL::Wake()
	{
		// Without a wake-up function the worker notices new work when its wait of at most 500 ms
		// ends.
		if (GetVersionNumber() < VersionMultiWakeup) {
			return;
		}
		CURLM* multi;
		{
			std::lock_guard<std::mutex> guard(_lock);
			multi = _multiHandle;
		}
		if (multi != nullptr) {
			curl_multi_wakeup(multi);
		}
	}

	bool WebSessionAsyncCURL::Start(WebRequestCURL& request)
	{
		// The pending operation holds a reference until the worker takes it over.
		request.AddRef();
		bool startWorker = false;
		bool joinPrevious = false;
		pthread_t previous{};
		{
			std::lock_guard<std::mutex> guard(_lock);
			_pending.push_back(PendingOperation{request._handle, &request, true});
			// WorkerLoop() checks for an empty queue and clears _running under this same lock. So
			// either the running worker sees the new entry, or this call sees that it has ended
			// and starts another; an addition cannot fall between the two.
			if (!_running) {
				_running = true;
				startWorker = true;
				joinPrevious = _hasThread;
				previous = _thread;
				// This call now owns the old thread handle, so nobody else joins it a second time.
				_hasThread = false;
			}
		}
		if (!startWorker) {
			Wake();
			return true;
		}
		if (joinPrevious) {
			// That worker decided to end; wait until it has.
			::pthread_join(previous, nullptr);
		}

		// The worker's own reference to the session, dropped as the last thing it does.
		AddRef();
		std::vector<PendingOperation> orphaned;
		int error;
		{
			// Created under the lock, so that the thread is recorded before anyone can see it end.
			std::lock_guard<std::mutex> guard(_lock);
			error = ::pthread_create(&_thread, nullptr, &WorkerEntry, this);
			if (error == 0) {
				_hasThread = true;
				return true;
			}
			// While _running was set, other threads may have queued requests without starting a
			// worker. None will come, so the whole queue is taken and failed, outside the lock
			// because EnterState() can lead to a callback that uses this session.
			_running = false;
			orphaned.swap(_pending);
		}
		LOGE("Failed to start the web worker thread with error {}{}", error, Implementation::GetErrorDescription(error));
		Release();	// never the last reference: the request holds one
		for (PendingOperation& operation : orphaned) {
			if (operation.Add) {
				operation.Request->EnterState(WebRequestState::Failed, "Failed to start the web worker thread");
				operation.Request->Release();
			}
		}
		return false;
	}

	// Operations are applied in queue order, so a removal queued right after its addition still
	// finds the transfer. No reference is taken, which is why Forget() must clear the entry before
	// the request goes away.
	void WebSessionAsyncCURL::Remove(WebRequestCURL& request)
	{
		{
			std::lock_guard<std::mutex> guard(_lock);
			_pending.push_back(PendingOperation{request._handle, &request, false});
		}
		Wake();
	}

	void WebSessionAsyncCURL::Forget(WebRequestCURL& request)
	{
		// Only removals can still name a request that is being destroyed (additions hold a
		// reference); a stale one must not reach a later request that gets the same handle address.
		std::lock_guard<std::mutex> guard(_lock);
		std::erase_if(_pending, [&](const PendingOperation& operation) { return operation.Request == &request; });
	}

	void* WebSessionAsyncCURL::WorkerEntry(void* argument)
	{
		::pthread_setname_np(::pthread_self(), "Web worker");
		WebSessionAsyncCURL* session = static_cast<WebSessionAsyncCURL*>(argument);
		session->WorkerLoop();
		// May destroy the session, so nothing after this may touch it.
		session->Release();
		return nullptr;
	}

	void WebSessionAsyncCURL::WorkerLoop()
	{
		std::vector<PendingOperation> operations;
		while (true) {
			CURLM* multi;
			{
				std::lock_guard<std::mutex> guard(_lock);
				// Checked before the swap, so that entries still queued stay in _pending for the
				// destructor to release.
				if (_stop) {
					return;
				}
				// The local vector is empty here, so the swap empties the queue and keeps the lock
				// short.
				operations.swap(_pending);
				if (operations.empty() && _active.empty()) {
					_running = false;
					return;
				}
				multi = _multiHandle;
			}

			for (PendingOperation& operation : operations) {
				if (operation.Add) {
					if (curl_multi_add_handle(multi, operation.Handle) == CURLM_OK) {
						std::lock_guard<std::mutex> guard(_lock);
						_active.emplace(operation.Handle, operation.Request);	// the pending reference passes to the map
					} else {
						operation.Request->EnterState(WebRequestState::Failed, "curl_multi_add_handle() failed");
						operation.Request->Release();
					}
				} else {
					WebRequestCURL* removed = nullptr;
					{
						std::lock_guard<std::mutex> guard(_lock);
						// The transfer may have finished before its removal was handled; then the
						// entry is gone and nothing happens. The request is taken from the map,
						// not from the operation, whose pointer holds no reference.
						auto found = _active.find(operation.Handle);
						if (found != _active.end()) {
							removed = found->second;
							_active.erase(found);
						}
					}
					if (removed != nullptr) {
						curl_multi_remove_handle(multi, operation.Handle);
						removed->Release();
					}
				}
			}
			operations.clear();

			int running = 0;
			// Does not block; finished transfers are collected from the message queue below, so
			// the running count is not used.
			curl_multi_perform(multi, &running);

			int left = 0;
			while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
				if (message->msg != CURLMSG_DONE) {
					continue;
				}
				// Both values are copied first, because removing the handle invalidates the
				// message.
				CURL* handle = message->easy_handle;
				CURLcode code = message->data.result;
				curl_multi_remove_handle(multi, handle);
				WebRequestCURL* request = nullptr;
				{
					std::lock_guard<std::mutex> guard(_lock);
					auto found = _active.find(handle);
					if (found != _active.end()) {
						request = found->second;
						_active.erase(found);
					}
				}
				if (request == nullptr) {
					continue;
				}
				request->_resultCode = code;
				request->FinishTransfer(code == CURLE_OK);
				WebRequestResult result = WebRequestCURL::GetResultFromHTTPStatus(*request);
				if (result.State == WebRequestState::Unauthorized) {
					// Attached before the event, so that the callback can answer it at once.
					const bool proxy = (request->_response && request->_response->GetResponseCode() == 407);
					// A 407 marks the challenge as the proxy's; another status, such as 401, or a
					// missing response gives false.
					request->_authChallenge = WebAuthChallengePtr(new WebAuthChallenge(request, proxy));
				}
				// Called without the lock, so a callback may start or remove requests on this
				// session. The reference from the map is dropped only afterwards and keeps the
				// request alive during the callback.
				request->EnterState(result.State, result.Message);
				request->Release();
			}

			// Loop at once for new work, a stop, or when nothing is left (the worker then ends instead
			// of lingering in a wait).
			bool loopNow;
			{
				std::lock_guard<std::mutex> guard(_lock);
				loopNow = !_pending.empty() || _stop || _active.empty();
			}
			if (!loopNow) {
				const unsigned int version = GetVersionNumber();
				// With wake-ups the 10 seconds are only an upper bound, since Start() and Remove()
				// interrupt the wait. Without them the timeout is the longest delay before queued
				// work is seen, hence 500 ms.
				if (version >= VersionMultiWakeup) {
					curl_multi_poll(multi, nullptr, 0, 10000, nullptr);
				} else if (version >= VersionMultiPoll) {
					curl_multi_poll(multi, nullptr, 0, 500, nullptr);
				} else {
					curl_multi_wait(multi, nullptr, 0, 500, nullptr);
				}
			}
		}
	}
}
