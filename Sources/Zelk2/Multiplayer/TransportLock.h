#pragma once

#include "Shared/Base/SpinLock.h"

#include <cstdint>

namespace Zelk2::Multiplayer
{
	/**
		Holds the transport's spin lock like SpinLock::Guard, but waits politely: a short spin, then short
		sleeps. The network thread holds the lock while ENet sends and receives, which takes longer than a
		spin lock is meant for, and a holder that the system preempts would otherwise have every waiting
		sender burn its processor for a whole time slice.
	*/
	class TransportLock
	{
	public:
		explicit TransportLock(Vorn::SpinLock& lock) noexcept : _lock(&lock), _locked(false)
		{
			Lock();
		}
		~TransportLock()
		{
			Unlock();
		}

		TransportLock(const TransportLock&) = delete;
		TransportLock& operator=(const TransportLock&) = delete;

		/** Takes the lock again after an early Unlock(); does nothing while held. */
		void Lock() noexcept;
		/** Releases the lock early; later calls, and the destructor, do nothing. */
		void Unlock() noexcept
		{
			if (_locked) {
				_lock->Unlock();
				_locked = false;
			}
		}

	private:
		Vorn::SpinLock* _lock;
		bool _locked;
	};
}
