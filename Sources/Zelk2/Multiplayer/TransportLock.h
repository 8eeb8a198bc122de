#pragma once

#include "Shared/Base/SpinLock.h"

#include <atomic>
#include <cstdint>

namespace Zelk2::Multiplayer
{
	/**
		Says while the network thread services its ENet host, which it does holding the transport's lock
		for longer than a spin lock is meant for: a thread that wants the lock meanwhile sleeps in the
		kernel until the service is over instead of spinning. Linux futexes.
	*/
	class ServiceGate
	{
	public:
		/** The network thread, holding the lock: the service begins. */
		void Enter() noexcept
		{
			_servicing.store(1, std::memory_order_release);
		}
		/** The network thread, still holding the lock: the service is over; wakes whoever sleeps on it. */
		void Leave() noexcept;
		/** Sleeps while a service runs; returns at once when none does. */
		void WaitWhileServicing() noexcept;
		bool IsServicing() const noexcept
		{
			return _servicing.load(std::memory_order_acquire) != 0;
		}

	private:
		std::atomic<std::uint32_t> _servicing{0};
		std::atomic<std::uint32_t> _waiters{0};
	};

	/**
		Holds the transport's spin lock like SpinLock::Guard, but waits politely: while the network
		thread services its host (`gate`) it sleeps until that ends, as on a mutex; otherwise it spins
		briefly, which is what other holders take, then sleeps in short steps, so that a holder the system
		preempts never has its waiters burn their processors for a time slice.
	*/
	class TransportLock
	{
	public:
		TransportLock(Vorn::SpinLock& lock, ServiceGate& gate) noexcept : _lock(&lock), _gate(&gate), _locked(false)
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
		ServiceGate* _gate;
		bool _locked;
	};
}
