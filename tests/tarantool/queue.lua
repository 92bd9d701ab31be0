-- A small stand-in of the queue module for the tests (the module is not packaged): tubes of the
-- types fifo, fifottl, limfifottl, utube and utubettl kept in spaces of their own, one tuple per
-- tube in the "_queue" space {name, id, space, type, options}, the task states r, t, ~, !, - and
-- the calls put, take, ack, bury, delete, drop and statistics.
--
-- It keeps the module's layouts, units and answers where the backend reads them:
--   fifo       {task_id, status, data}
--   utube      {task_id, status, utube, data}
--   fifottl, limfifottl
--              {task_id, status, next_event, ttl, ttr, pri, created, data}
--   utubettl   {task_id, status, next_event, ttl, ttr, pri, created, utube, data}
-- with next_event and created as Unix times and ttl and ttr as durations, all in microseconds
-- (ttl and ttr given in seconds to put; no ttl is about 500 years; a delay is added to the ttl;
-- next_event is the end of the delay, else the end of the ttl, and once taken the end of the ttr).
-- put, take, ack, bury and delete answer the task as {task_id, status, data}; ack acknowledges
-- only a task taken in the same session.
local fiber = require('fiber')

local queue = {tube = {}}

box.schema.space.create('_queue', {if_not_exists = true})
box.space._queue:create_index('tube', {type = 'tree', parts = {1, 'str'}, if_not_exists = true})

local layouts = {
  fifo = {ttl = false, utube = false},
  fifottl = {ttl = true, utube = false},
  limfifottl = {ttl = true, utube = false},
  utube = {ttl = false, utube = true},
  utubettl = {ttl = true, utube = true},
}

local stats = {}

local function count(name, call)
  local s = stats[name]
  s[call] = (s[call] or 0) + 1
end

local Tube = {}
Tube.__index = Tube

local function state_field() return 2 end

-- Microseconds, as the time-limited drivers keep their times.
local MICROS = 1000000ULL
local NO_TTL = 500 * 365 * 86400  -- seconds
local function now_us() return fiber.time64() end
local function us(seconds)
  if seconds == math.floor(seconds) then return (0ULL + seconds) * MICROS end
  return 0ULL + math.floor(seconds * 1000000)
end

-- The session that took each task, by tube and task id.
local taken_by = {}

local function data_field(self)
  local layout = layouts[self.type]
  if layout.ttl then return layout.utube and 9 or 8 end
  return layout.utube and 4 or 3
end

-- The task as the module answers it: id, status and data.
local function normalize(self, t)
  if t == nil then return nil end
  return box.tuple.new({t[1], t[2], t[data_field(self)]})
end

function Tube:put(data, opts)
  opts = opts or {}
  local sp = box.space[self.space]
  local id = sp:len()
  local max = sp.index.task_id:max()
  if max then id = max[1] + 1 end
  local delay = opts.delay or 0
  local status = delay > 0 and '~' or 'r'
  local layout = layouts[self.type]
  local tuple
  if layout.ttl then
    local now = now_us()
    local ttl = opts.ttl or NO_TTL
    local ttr = opts.ttr or ttl
    if delay > 0 then ttl = ttl + delay end
    local next_event = delay > 0 and now + us(delay) or now + us(ttl)
    local pri = opts.pri or 0
    if layout.utube then
      tuple = {id, status, next_event, us(ttl), us(ttr), pri, now, opts.utube or '', data}
    else
      tuple = {id, status, next_event, us(ttl), us(ttr), pri, now, data}
    end
  elseif layout.utube then
    tuple = {id, status, opts.utube or '', data}
  else
    tuple = {id, status, data}
  end
  count(self.name, 'put')
  return normalize(self, sp:insert(tuple))
end

function Tube:take()
  local sp = box.space[self.space]
  for _, t in sp:pairs() do
    if t[2] == 'r' then
      count(self.name, 'take')
      local ops = {{'=', 2, 't'}}
      if layouts[self.type].ttl then table.insert(ops, {'=', 3, now_us() + t[5]}) end
      taken_by[self.name] = taken_by[self.name] or {}
      taken_by[self.name][t[1]] = box.session.id()
      return normalize(self, sp:update(t[1], ops))
    end
  end
  return nil
end

local function task(self, id)
  local t = box.space[self.space]:get(id)
  if t == nil then error('Task ' .. tostring(id) .. ' not found') end
  return t
end

local function forget(self, id)
  if taken_by[self.name] then taken_by[self.name][id] = nil end
end

function Tube:ack(id)
  local t = task(self, id)
  local by = taken_by[self.name] and taken_by[self.name][id]
  if t[2] ~= 't' or by ~= box.session.id() then error('Task was not taken in the session') end
  count(self.name, 'ack')
  forget(self, id)
  return normalize(self, box.space[self.space]:delete(id):update({{'=', 2, '-'}}))
end

function Tube:bury(id)
  task(self, id)
  count(self.name, 'bury')
  forget(self, id)
  return normalize(self, box.space[self.space]:update(id, {{'=', 2, '!'}}))
end

function Tube:delete(id)
  task(self, id)
  count(self.name, 'delete')
  forget(self, id)
  return normalize(self, box.space[self.space]:delete(id):update({{'=', 2, '-'}}))
end

function Tube:drop()
  box.space[self.space]:drop()
  box.space._queue:delete(self.name)
  queue.tube[self.name] = nil
  stats[self.name] = nil
  taken_by[self.name] = nil
  return true
end

function queue.create_tube(name, tube_type, opts)
  if layouts[tube_type] == nil then error('Unknown tube type ' .. tostring(tube_type)) end
  if queue.tube[name] ~= nil then
    if opts and opts.if_not_exists then return queue.tube[name] end
    error('Tube ' .. name .. ' already exists')
  end
  local sp = box.schema.space.create(name, {temporary = opts and opts.temporary or false})
  sp:create_index('task_id', {type = 'tree', parts = {1, 'unsigned'}})
  local id = 1
  for _, t in box.space._queue:pairs() do if t[2] >= id then id = t[2] + 1 end end
  box.space._queue:insert({name, id, name, tube_type, opts or {}})
  local tube = setmetatable({name = name, space = name, type = tube_type}, Tube)
  queue.tube[name] = tube
  stats[name] = {}
  return tube
end

function queue.statistics(name)
  local tube = queue.tube[name]
  if tube == nil then return nil end
  local tasks = {total = 0, ready = 0, taken = 0, buried = 0, delayed = 0, done = 0}
  local names = {r = 'ready', t = 'taken', ['!'] = 'buried', ['~'] = 'delayed', ['-'] = 'done'}
  for _, t in box.space[tube.space]:pairs() do
    tasks.total = tasks.total + 1
    local n = names[t[state_field()]]
    if n then tasks[n] = tasks[n] + 1 end
  end
  return {tasks = tasks, calls = stats[name]}
end

-- The tubes of an earlier start of the server.
for _, t in box.space._queue:pairs() do
  if box.space[t[3]] ~= nil and layouts[t[4]] ~= nil then
    queue.tube[t[1]] = setmetatable({name = t[1], space = t[3], type = t[4]}, Tube)
    stats[t[1]] = {}
  end
end

return queue
